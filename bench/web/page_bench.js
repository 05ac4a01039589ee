'use strict';
// The page's figures in headless Chromium, best of several runs:
//   NODE_PATH=build/node/node_modules node bench/web/page_bench.js build/web/page [--files]
// the size of the page and each module gzipped, the time until the page is
// ready to type from file://, a command on 1 MB of French text until its
// result is shown, and 100 MB through « Ouvrir… » and « Encrypter », then its
// ciphertext through « Décrypter », the result written as it is made to a
// picked file or downloaded by « Enregistrer… » (--files: these alone).
// Meanwhile the memory: the page's renderer's resident memory at most above
// its level before the command, and what stays once garbage is collected;
// the page's own (the module's memory, how much more of it the command used,
// the script's heap and other ArrayBuffers), sampled throughout; then the
// same for a bare script that reads or hands on 100 MB as the page does,
// without the module: what Chromium itself holds meanwhile. The 100 MB are
// served over http: the picked file is one of the origin's private file
// system, which a page from a file has none of.
const childProcess = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { openPage, downloaded, serve, savePicker, noSavePicker } = require('../../tests/web/PageDriver');

const pageDir = process.argv[2] || 'build/web/page';
const Runs = 5;
const MB = 1 << 20;

const best = (times) => Math.min(...times);
const gzipped = (file) => zlib.gzipSync(fs.readFileSync(path.join(pageDir, file)), { level: 9 }).length;

function sizes() {
  const page = ['index.html', 'page.css', 'page.js', 'view.js'].reduce((sum, file) => sum + gzipped(file), 0);
  for (const module of ['korvanote-module', 'korvanote-module-simd']) {
    const total = page + gzipped(module + '.js') + gzipped(module + '.wasm.js');
    console.log(`page and ${module}, gzipped: ${(total / 1024).toFixed(1)} KB`);
  }
}

// Chromium runs renderers of its own beside the page's (its omnibox's
// pages), which grow by tens of megabytes in the seconds after start,
// whatever the page does: the page's own is the one whose memory grows when
// the page fills a buffer of 64 MB, dropped at once. Found once, its
// resident memory costs little to read, so that sampling it takes no time
// from the page on a single core.
async function pageRenderer(session) {
  const out = childProcess.execFileSync('ps', ['-e', '-o', 'pid=,ppid=,args='], { encoding: 'utf8' });
  const rows = out.trim().split('\n').map((line) => line.trim().split(/\s+/));
  const family = new Set([String(session.browser.process().pid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of rows) if (family.has(ppid) && !family.has(pid)) { family.add(pid); grew = true; }
  }
  const pids = rows.filter(([pid, , ...args]) => family.has(pid) && args.join(' ').includes('--type=renderer'))
    .map(([pid]) => pid);
  const before = pids.map((pid) => residentMemory(pid).anonymous);
  await session.page.evaluate(() => { window.marker = new Uint8Array(64 << 20).fill(1); });
  const grown = pids.map((pid, i) => residentMemory(pid).anonymous - before[i]);
  await session.page.evaluate(() => { delete window.marker; });
  // Counted out by the collection after it is freed, in the background.
  let left = 50;
  while ((await collected(session.page, session.session)).buffers > 2 * MB && --left > 0) {
    // Once more.
  }
  return pids[grown.indexOf(Math.max(...grown))];
}

// A process's resident memory, in bytes: all of it, and its anonymous part
// (the rest is mapped from files, Chromium's own code among them, or shared
// with the browser's process).
function residentMemory(pid) {
  const pageSize = 4096;
  try {
    const [, resident, shared] = fs.readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ').map(Number);
    return { all: resident * pageSize, anonymous: (resident - shared) * pageSize };
  } catch {
    return { all: 0, anonymous: 0 }; // gone meanwhile
  }
}

async function ready() {
  const times = [];
  for (let run = 0; run < Runs; ++run) {
    const session = await openPage(pageDir);
    times.push(await session.page.evaluate(() => performance.getEntriesByName('korvanote-ready')[0].startTime));
    await session.close();
  }
  console.log(`ready to type from file://: ${best(times).toFixed(0)} ms`);
}

async function oneMegabyte() {
  const session = await openPage(pageDir);
  const { page } = session;
  const line = 'Le cœur a ses raisons que la raison ne connaît point ; on le sait en mille choses. ';
  const text = (line.repeat(12) + '\n').repeat(Math.ceil(MB / (line.length * 12 + 1))).slice(0, MB);
  await page.evaluate((t) => {
    const box = document.getElementById('MDP');
    box.value = 'clé de Noël';
    box.dispatchEvent(new Event('input'));
    document.getElementById('Text').value = t;
  }, text);
  // From the press to the first frame drawn after it.
  const command = (id) => page.evaluate((button) => new Promise((resolve) => {
    const start = performance.now();
    document.getElementById(button).click();
    requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start)));
  }), id);
  const encrypt = [];
  const decrypt = [];
  for (let run = 0; run < Runs; ++run) {
    encrypt.push(await command('Button1'));
    decrypt.push(await command('Button2'));
  }
  console.log(`1 MB of French text, encrypted and shown: ${best(encrypt).toFixed(0)} ms; `
    + `decrypted and shown: ${best(decrypt).toFixed(0)} ms`);
  await session.close();
}

// A file's two ways out of the page: written as it is made to the file
// picked before the command (the origin's private file system standing for
// the disk, as the tests have it), or gathered by the browser for
// « Enregistrer… » to download.
const Ways = [
  { name: 'written as it goes', script: savePicker, writes: true },
  { name: 'downloaded', script: noSavePicker, writes: false },
];

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The SHA-256 of a file of the origin's private file system, computed in
// the page: a 100 MB file is not worth copying out.
const privateHash = (page, name) => page.evaluate(async (n) => {
  const file = await (await (await navigator.storage.getDirectory()).getFileHandle(n)).getFile();
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await file.arrayBuffer()));
  return [...digest].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}, name);

// What the page itself holds: the module's memory, the script's heap, and
// the ArrayBuffers outside both (V8 counts a freed one until a collection
// after it has been freed in the background).
async function pageMemory(page, cdp) {
  const heap = await cdp.send('Runtime.getHeapUsage');
  const moduleMemory = await page.evaluate(() => module.HEAPU8.length);
  return { moduleMemory, script: heap.usedSize, buffers: heap.backingStorageSize };
}
const pageTotal = (memory) => memory.moduleMemory + memory.script + memory.buffers;

// Samples, until stopped, the renderer's resident memory above `base` and
// what the page holds, at their highest.
function sampleMemory(page, cdp, pid, base) {
  const peak = { resident: 0, anonymous: 0, moduleMemory: 0, script: 0, buffers: 0, total: 0 };
  const resident = setInterval(() => {
    const now = residentMemory(pid);
    peak.resident = Math.max(peak.resident, now.all - base.all);
    peak.anonymous = Math.max(peak.anonymous, now.anonymous - base.anonymous);
  }, 50);
  let sampling = true;
  const own = (async () => {
    while (sampling) {
      try {
        const memory = await pageMemory(page, cdp);
        for (const key of ['moduleMemory', 'script', 'buffers']) peak[key] = Math.max(peak[key], memory[key]);
        peak.total = Math.max(peak.total, pageTotal(memory));
      } catch {
        // The page between two documents.
      }
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  })();
  return async () => {
    clearInterval(resident);
    sampling = false;
    await own;
    return peak;
  };
}

// What the page holds after a full garbage collection, and once the
// buffers freed meanwhile are counted out.
async function collected(page, cdp) {
  await page.evaluate(() => gc());
  await new Promise((resolve) => setTimeout(resolve, 250));
  await page.evaluate(() => gc());
  return pageMemory(page, cdp);
}

// The page opened for a run, its renderer settled: the memory it then holds
// is the base for the run's figures.
async function measuredPage(server, way) {
  const session = await openPage(pageDir, { url: server.origin + '/index.html', script: way.script,
    args: ['--js-flags=--expose-gc'] });
  const pid = await pageRenderer(session);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  return { session, pid, base: residentMemory(pid) };
}

// `work` on the page: its memory sampled meanwhile, and once collected after.
async function measured({ session, pid, base }, work) {
  const { page, session: cdp } = session;
  const used = () => page.evaluate(() => module._kn_memory_used());
  const usedBefore = await used();
  const stop = sampleMemory(page, cdp, pid, base);
  await work();
  const peak = await stop();
  const after = await collected(page, cdp);
  return { base: base.all, resident: peak.resident, anonymous: peak.anonymous, own: peak.total,
    moduleMemory: peak.moduleMemory, moduleUsed: (await used()) - usedBefore, script: peak.script,
    buffers: peak.buffers, residentAfter: residentMemory(pid).all - base.all, ownAfter: pageTotal(after) };
}

const mb = (bytes) => (bytes / MB).toFixed(0);

function memoryText(runs) {
  const low = (key) => Math.min(...runs.map((run) => run[key]));
  return `renderer at most ${mb(low('resident'))} MB above its ${mb(low('base'))} MB before `
    + `(anonymous ${mb(low('anonymous'))}), ${mb(low('residentAfter'))} MB above once collected; `
    + `the page's own at most ${mb(low('own'))} MB (module ${mb(low('moduleMemory'))}, of which the command `
    + `used ${(low('moduleUsed') / MB).toFixed(1)} more, `
    + `script heap ${mb(low('script'))}, other buffers ${mb(low('buffers'))}), ${mb(low('ownAfter'))} MB once collected`;
}

const typeKey = (page) => page.evaluate(() => {
  const box = document.getElementById('MDP');
  box.value = 'clé de Noël';
  box.dispatchEvent(new Event('input'));
});

const openFile = async (page, input) => {
  await (await page.$('#FilePicker')).uploadFile(input);
  await page.waitForFunction(() => !document.getElementById('File').hidden);
};

// One file through « Ouvrir… » and a command, its result written or
// downloaded, three runs: the whole time and the command's (best of three),
// and the memory (lowest of three): the page's renderer at most above what
// it held before and once garbage is collected at the end, and the page's
// own, sampled throughout. Returns the result's SHA-256 and, downloaded,
// its bytes.
async function throughFiles(input, button, output, way) {
  const times = [];
  const commands = [];
  const memory = [];
  let saved = null;
  let hash = null;
  const server = await serve(pageDir);
  for (let run = 0; run < 3; ++run) {
    const measuring = await measuredPage(server, way);
    const { page } = measuring.session;
    await typeKey(page);
    memory.push(await measured(measuring, async () => {
      const start = Date.now();
      await openFile(page, input);
      const pressed = Date.now();
      await page.click(button);
      await page.waitForFunction(() => !document.documentElement.dataset.busy, { timeout: 120000, polling: 20 });
      commands.push(Date.now() - pressed);
      if (!way.writes) {
        await page.click('#Save');
        saved = await downloaded(measuring.session.downloads, path.basename(output), 120000);
      }
      times.push(Date.now() - start);
    }));
    hash = way.writes ? await privateHash(page, path.basename(output)) : sha256(saved);
    await measuring.session.close();
  }
  server.close();
  const size = fs.statSync(input).size;
  console.log(`${mb(size)} MB through « Ouvrir… », « ${button === '#Button1' ? 'Encrypter' : 'Décrypter'} », `
    + `${way.writes ? 'written as it goes' : '« Enregistrer… » downloading'}: ${(best(times) / 1000).toFixed(2)} s, `
    + `of which the command ${(best(commands) / 1000).toFixed(2)} s; ${memoryText(memory)}`);
  return { hash, saved };
}

// The browser's part, without the module: the file read as the page reads
// it, or 100 MB handed as the page hands a result, in 4 MB batches from
// buffers filled again (two in turn for a picked file, one for the Blobs of
// a download). What the renderer then holds above the page's own is
// Chromium's.
const Bare = [
  { name: 'reading the file opened', way: Ways[1], work: 'read' },
  { name: 'writing to a picked file', way: Ways[0], work: 'write' },
  { name: 'gathering Blobs', way: Ways[1], work: 'blobs' },
];

async function bare(control, input) {
  const server = await serve(pageDir);
  const memory = [];
  for (let run = 0; run < 3; ++run) {
    const measuring = await measuredPage(server, control.way);
    const { page } = measuring.session;
    if (control.work === 'read') await openFile(page, input);
    memory.push(await measured(measuring, () => page.evaluate(async (work, total, batch) => {
      if (work === 'read') {
        const reader = current.file.stream().getReader({ mode: 'byob' });
        for (let buffer = new ArrayBuffer(FilePiece); ;) {
          const { done, value } = await reader.read(new Uint8Array(buffer));
          if (done) return;
          buffer = value.buffer;
        }
      }
      const buffers = [new Uint8Array(batch).fill(65), new Uint8Array(batch).fill(66)];
      if (work === 'write') {
        const handle = await (await navigator.storage.getDirectory()).getFileHandle('nu', { create: true });
        const writable = await handle.createWritable();
        let pending = Promise.resolve();
        for (let at = 0, turn = 0; at < total; at += batch, turn ^= 1) {
          const before = pending;
          pending = writable.write(buffers[turn]);
          await before;
        }
        await pending;
        await writable.close();
        return;
      }
      const parts = [];
      for (let at = 0; at < total; at += batch) parts.push(new Blob([buffers[0]]));
      window.kept = new Blob(parts);
    }, control.work, 100 * MB, 4 * MB)));
    await measuring.session.close();
  }
  server.close();
  console.log(`a bare script ${control.name}, 100 MB: ${memoryText(memory)}`);
}

// 100 MB of French text encrypted, and its ciphertext decrypted back, both
// ways: the same bytes.
async function hundredMegabytes() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanote-bench-'));
  const file = path.join(dir, 'gros.txt');
  const line = 'Longtemps, je me suis couché de bonne heure. Parfois, à peine ma bougie éteinte. '.repeat(10) + '\n';
  const fd = fs.openSync(file, 'w');
  const block = line.repeat(Math.floor(MB / line.length));
  for (let written = 0; written < 100 * MB; written += Buffer.byteLength(block)) fs.writeSync(fd, block);
  fs.closeSync(fd);
  const plainHash = sha256(fs.readFileSync(file));
  const [downloadWay, writeWay] = [Ways[1], Ways[0]];
  const cipher = await throughFiles(file, '#Button1', file + '.kn', downloadWay);
  fs.writeFileSync(file + '.kn', cipher.saved);
  if ((await throughFiles(file, '#Button1', file + '.kn', writeWay)).hash !== cipher.hash)
    console.log('(the file written as it went holds other bytes!)');
  for (const way of [downloadWay, writeWay])
    if ((await throughFiles(file + '.kn', '#Button2', file, way)).hash !== plainHash)
      console.log('(the decryption gave other bytes!)');
  for (const control of Bare) await bare(control, file);
  fs.rmSync(dir, { recursive: true, force: true });
}

(async () => {
  if (!process.argv.includes('--files')) {
    sizes();
    await ready();
    await oneMegabyte();
  }
  await hundredMegabytes();
})();
