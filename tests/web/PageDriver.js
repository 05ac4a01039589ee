'use strict';
// Headless Chromium (Debian's, never a downloaded one) on the page, with
// what a test and the benchmark both need: every console line, page error
// and request recorded, the references the page must agree with.
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const Chromium = process.env.KORVANOTE_CHROMIUM || '/usr/bin/chromium';

// `script`, if given, runs in the page before its own scripts; `args` are
// Chromium's further command-line arguments.
async function openPage(pageDir, { width = 1000, height = 700, mobile = false, url = null, script = null,
  args = [] } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanote-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: Chromium,
    headless: true,
    userDataDir: profile,
    // The sandbox needs user namespaces, which a container may lack.
    args: ['--no-sandbox', '--no-first-run', '--disable-gpu', '--allow-file-access-from-files=false', ...args],
  });
  const page = await browser.newPage();
  await page.setViewport({ width, height, isMobile: mobile, hasTouch: mobile, deviceScaleFactor: 1 });
  const log = { console: [], errors: [], requests: [] };
  page.on('console', (message) => log.console.push(`${message.type()}: ${message.text().slice(0, 300)}`));
  page.on('pageerror', (error) => log.errors.push(error.message));
  page.on('request', (request) => log.requests.push(request.url()));
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanote-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  if (script) await page.evaluateOnNewDocument(script);
  await page.goto(url || 'file://' + path.resolve(pageDir, 'index.html'));
  await page.waitForSelector('html[data-ready]');
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
    fs.rmSync(downloads, { recursive: true, force: true });
  };
  return { browser, page, log, downloads, session, close };
}

// Korvanote's cipher written plainly (tests/support/reference_cipher.py).
function reference(what, key, text, salts) {
  const support = path.resolve(__dirname, '../support');
  const script = `
import sys, json
sys.path.insert(0, ${JSON.stringify(support)})
from reference_cipher import encrypt, fingerprint, parse_salts, windows_bytes
what, key, text, salts = json.loads(sys.stdin.read())
if what == "encrypt":
    print(encrypt(windows_bytes(key), windows_bytes(text), parse_salts(salts)), end="")
else:
    print(fingerprint(windows_bytes(key))[0], end="")
`;
  return childProcess.execFileSync('python3', ['-c', script],
    { input: JSON.stringify([what, key, text, salts]), encoding: 'utf8' });
}

// korvanote-cli on files: its output's bytes.
function cli(tool, command, key, input) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanote-cli-'));
  try {
    fs.writeFileSync(path.join(dir, 'key'), key + '\n');
    fs.writeFileSync(path.join(dir, 'in'), input);
    childProcess.execFileSync(tool, [command, '--key-file', path.join(dir, 'key'), path.join(dir, 'in'),
      path.join(dir, 'out')], { stdio: ['ignore', 'ignore', 'pipe'] });
    return fs.readFileSync(path.join(dir, 'out'));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Waits for a file to be downloaded whole.
async function downloaded(dir, name, timeout = 60000) {
  const file = path.join(dir, name);
  for (const start = Date.now(); Date.now() - start < timeout;) {
    if (fs.existsSync(file)) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`${name} never came`);
}

// The page's folder served over http on a free port, as from any static
// host: { origin, close }.
async function serve(pageDir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml',
    '.webmanifest': 'application/manifest+json' };
  const root = path.resolve(pageDir);
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/$/, '/index.html');
    const file = path.join(root, path.normalize(name));
    if (!file.startsWith(root) || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

// Scripts for openPage: the save picker answered from the origin's private
// file system (which needs http(s)), as a person would answer it: with the
// name in `window.pickerAnswer` if set (null: cancelled), else the suggested
// one; or no picker, as on a phone.
const savePicker = () => {
  window.showSaveFilePicker = async ({ suggestedName }) => {
    const name = 'pickerAnswer' in window ? window.pickerAnswer : suggestedName;
    if (name === null) throw new DOMException('The user aborted a request.', 'AbortError');
    return (await navigator.storage.getDirectory()).getFileHandle(name, { create: true });
  };
};
const noSavePicker = () => { delete window.showSaveFilePicker; };

// A file of the origin's private file system: its bytes, or null if none.
async function privateFile(page, name) {
  const data = await page.evaluate(async (n) => {
    const dir = await navigator.storage.getDirectory();
    let file;
    try {
      file = await (await dir.getFileHandle(n)).getFile();
    } catch (error) {
      if (error.name === 'NotFoundError') return null;
      throw error;
    }
    return new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
      reader.readAsDataURL(file);
    });
  }, name);
  return data === null ? null : Buffer.from(data, 'base64');
}

module.exports = { openPage, reference, cli, downloaded, serve, savePicker, noSavePicker, privateFile };
