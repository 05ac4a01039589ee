'use strict';
// The page's figures in headless Chromium, best of several runs:
//   NODE_PATH=build/node/node_modules node bench/web/page_bench.js build/web/page
// the size of the page and each module gzipped, the time until the page is
// ready to type from file://, a command on 1 MB of French text until its
// result is shown, and 100 MB through « Ouvrir… » and « Encrypter », then its
// ciphertext through « Décrypter », the result written as it is made to a
// picked file or downloaded by « Enregistrer… », with the renderer's memory
// meanwhile. The 100 MB are served over http: the picked file is one of the
// origin's private file system, which a page from a file has none of.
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

// The browser's processes, found once: reading their resident memory alone
// then costs little, so that sampling it takes no time from the page on a
// single core.
function renderers(browserPid) {
  const out = childProcess.execFileSync('ps', ['-e', '-o', 'pid=,ppid=,args='], { encoding: 'utf8' });
  const rows = out.trim().split('\n').map((line) => line.trim().split(/\s+/));
  const family = new Set([String(browserPid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of rows) if (family.has(ppid) && !family.has(pid)) { family.add(pid); grew = true; }
  }
  return rows.filter(([pid, , ...args]) => family.has(pid) && args.join(' ').includes('--type=renderer'))
    .map(([pid]) => pid);
}

// Their resident memory, in bytes.
function residentMemory(pids) {
  const pageSize = 4096;
  let total = 0;
  for (const pid of pids) {
    try {
      total += Number(fs.readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]) * pageSize;
    } catch {
      // Gone meanwhile.
    }
  }
  return total;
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

// One file through « Ouvrir… » and a command, its result written or
// downloaded, best of three runs: the whole time, the command's, and the
// renderers' memory at most above what they held before. Returns the
// result's SHA-256 and, downloaded, its bytes.
async function throughFiles(input, button, output, way) {
  const times = [];
  const commands = [];
  const above = [];
  let base = 0;
  let own = 0;
  let saved = null;
  let hash = null;
  const server = await serve(pageDir);
  for (let run = 0; run < 3; ++run) {
    const session = await openPage(pageDir, { url: server.origin + '/index.html', script: way.script });
    const { page } = session;
    const pids = renderers(session.browser.process().pid);
    await page.evaluate(() => {
      const box = document.getElementById('MDP');
      box.value = 'clé de Noël';
      box.dispatchEvent(new Event('input'));
    });
    base = residentMemory(pids);
    let peak = 0;
    const sampler = setInterval(() => { peak = Math.max(peak, residentMemory(pids) - base); }, 50);
    const start = Date.now();
    await (await page.$('#FilePicker')).uploadFile(input);
    await page.waitForFunction(() => !document.getElementById('File').hidden);
    const pressed = Date.now();
    await page.click(button);
    await page.waitForFunction(() => !document.documentElement.dataset.busy, { timeout: 120000, polling: 20 });
    commands.push(Date.now() - pressed);
    // What the page itself holds: the module's memory and the script's heap.
    own = Math.max(own, await page.evaluate(() => module.HEAPU8.length + performance.memory.usedJSHeapSize));
    if (!way.writes) {
      await page.click('#Save');
      saved = await downloaded(session.downloads, path.basename(output), 120000);
    }
    times.push(Date.now() - start);
    clearInterval(sampler);
    above.push(peak);
    hash = way.writes ? await privateHash(page, path.basename(output)) : sha256(saved);
    await session.close();
  }
  server.close();
  const size = fs.statSync(input).size;
  console.log(`${(size / MB).toFixed(0)} MB through « Ouvrir… », « ${button === '#Button1' ? 'Encrypter' : 'Décrypter'} », `
    + `${way.writes ? 'written as it goes' : '« Enregistrer… » downloading'}: ${(best(times) / 1000).toFixed(2)} s, `
    + `of which the command ${(best(commands) / 1000).toFixed(2)} s; `
    + `renderer memory at most ${(best(above) / MB).toFixed(0)} MB above what it held before (${(base / MB).toFixed(0)} MB); `
    + `the module's memory and the script's heap after it: ${(own / MB).toFixed(0)} MB`);
  return { hash, saved };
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
  fs.rmSync(dir, { recursive: true, force: true });
}

(async () => {
  sizes();
  await ready();
  await oneMegabyte();
  await hundredMegabytes();
})();
