'use strict';
// The page: the window's controls, adapted to a browser. What a command
// does, and every message it gives, comes from the module (KorvanoteModule,
// built from the same libraries as the windows); the page turns its controls
// into UTF-16 in the module's memory and shows what comes back.

const Encrypt = 0;
const Decrypt = 1;
const Outcome = { Skipped: 0, Done: 1, Refused: 2, Failed: 3 };
// A file is read and saved a piece at a time, never whole.
const FilePiece = 1 << 20;
// The result's bytes go to the browser in batches of this many, so that the
// page's memory stays bounded whatever the file's size. Larger batches go
// a little faster, but the browser then holds as much again while it
// writes one: with 4 MiB, its renderer grew by 27-30 MB during 100 MB
// against 16-18 with this, about what a bare script's writes cost it.
const BlobBatch = 1 << 20;
// A file or result past this many bytes is held, not shown: the commands
// take it whole and « Enregistrer… » saves it.
const ShowLimit = 4 << 20;
// Steps of « Annuler » kept.
const HistoryDepth = 20;
// A module of eight bytes' header and one function using SIMD128: the
// browser validates it where it runs SIMD128.
const SimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
  10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

const $ = (id) => document.getElementById(id);
const keyBox = $('MDP');
const mask = $('KeyMask');
const fingerprint = $('KeyFingerprint');
const eye = $('ShowKey');
const commandButtons = [$('Button1'), $('Button2')];
const undoButton = $('Undo');
const redoButton = $('Redo');
const saveButton = $('Save');
const fileBar = $('File');
const progress = $('Progress');
const utf16 = new TextDecoder('utf-16le');

let module = null;
let busy = false;
// What the page holds: a text in the view, or a file too long to show.
let current = { text: '' };
const undo = [];
const redo = [];

// An edit in the large view is a step; keys typed in a row make one.
let typing = false;
const view = new TextView($('Memo1'), (text, typed, caret) => {
  settle();
  if (typed && typing) {
    redo.length = 0;
    show({ text, name: current.name });
  } else {
    record({ text, name: current.name });
  }
  typing = typed;
  view.caret(caret);
});

// --- The module's memory -------------------------------------------------

function put(room, text) {
  const at = room(text.length) >> 1;
  const heap = module.HEAPU16;
  for (let i = 0; i < text.length; ++i) heap[at + i] = text.charCodeAt(i);
}

function take(data, size) {
  const at = data >> 1;
  return utf16.decode(module.HEAPU16.subarray(at, at + size));
}

function moduleMessage() { return take(module._kn_message_data(), module._kn_message_size()); }

// --- Messages ------------------------------------------------------------

const dialog = $('Message');
$('MessageOk').addEventListener('click', () => dialog.close());

function showMessage(text, focusText) {
  if (focusText) view.focus();
  const back = document.activeElement;
  $('MessageText').textContent = text;
  dialog.showModal();
  dialog.addEventListener('close', () => back && back.focus(), { once: true });
}

// --- The key box -----------------------------------------------------------

function keyChanged() {
  const key = keyBox.value;
  mask.textContent = '#'.repeat([...key].length);
  if (!module) return;
  put(module._kn_key_room, key);
  const value = module._kn_fingerprint(key.length);
  fingerprint.hidden = value < 0;
  if (value < 0) return;
  const label = moduleMessage();
  fingerprint.title = label;
  fingerprint.setAttribute('aria-label', label);
  drawFingerprint(fingerprint.firstElementChild, module._kn_fingerprint_cells(), module._kn_fingerprint_colour());
}

// As the windows draw it: cells of 3 x 3 pixels centred on a light square,
// in a frame of the fingerprint's colour.
function drawFingerprint(canvas, cells, colour) {
  const Rows = 4;
  const Columns = 5;
  const Cell = 3;
  const Size = 16;
  const paint = canvas.getContext('2d');
  const rgb = '#' + colour.toString(16).padStart(6, '0');
  paint.fillStyle = '#f4f4f4';
  paint.fillRect(0, 0, Size, Size);
  paint.fillStyle = rgb;
  const left = (Size - Columns * Cell) >> 1;
  const top = (Size - Rows * Cell) >> 1;
  for (let row = 0; row < Rows; ++row)
    for (let column = 0; column < Columns; ++column)
      if (cells & (1 << (row * Columns + column))) paint.fillRect(left + column * Cell, top + row * Cell, Cell, Cell);
  paint.strokeStyle = rgb;
  paint.lineWidth = 1;
  paint.strokeRect(0.5, 0.5, Size - 1, Size - 1);
}

function showKey(shown) {
  keyBox.type = shown ? 'text' : 'password';
  keyBox.classList.toggle('shown', shown);
  eye.setAttribute('aria-pressed', String(shown));
  eye.classList.toggle('open', shown);
  if (!module) return;
  module._kn_show_key_label(shown ? 1 : 0);
  const label = moduleMessage();
  eye.title = label;
  eye.setAttribute('aria-label', label);
}

keyBox.addEventListener('input', keyChanged);
$('KeyForm').addEventListener('submit', (event) => event.preventDefault());
keyBox.addEventListener('scroll', () => { mask.scrollLeft = keyBox.scrollLeft; });
eye.addEventListener('click', () => showKey(keyBox.type === 'password'));
window.addEventListener('blur', () => showKey(false));

// --- Undo ------------------------------------------------------------------

// A command, a file opened or an edit in the large view: one step.
function record(next) {
  remember();
  show(next);
}

// The text as it is now, for « Annuler ».
function remember() {
  undo.push(current);
  if (undo.length > HistoryDepth) undo.shift();
  redo.length = 0;
}

function show(next) {
  current = next;
  if (next.file) {
    view.text = '';
    $('FileName').textContent = '« ' + next.name + ' » (' + sizeText(next.file.size) + ') : trop long pour '
      + 'être affiché. « Encrypter » et « Décrypter » le traitent en entier, « Enregistrer… » l\'enregistre.';
  } else {
    view.text = next.text;
  }
  fileBar.hidden = !next.file;
  $('Memo1').hidden = Boolean(next.file);
  undoButton.disabled = undo.length === 0;
  redoButton.disabled = redo.length === 0;
  saveButton.disabled = !next.file && next.text === '';
}

// What the person typed since the last step is a step of its own.
function settle() {
  if (!current.file && !view.isLarge && view.text !== current.text) {
    remember();
    current = { text: view.text, name: current.name };
  }
}

function stepBack(from, to) {
  settle();
  typing = false;
  if (from.length === 0) return;
  to.push(current);
  show(from.pop());
  view.focus();
}

undoButton.addEventListener('click', () => stepBack(undo, redo));
redoButton.addEventListener('click', () => stepBack(redo, undo));
document.addEventListener('keydown', (event) => {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || event.target === keyBox) return;
  const key = event.key.toLowerCase();
  const back = key === 'z' && !event.shiftKey;
  const forth = key === 'y' || (key === 'z' && event.shiftKey);
  if (!back && !forth) return;
  // The text area undoes its own typing; a step of the page's, once it has none.
  if (!view.isLarge && view.text !== current.text && !current.file) return;
  event.preventDefault();
  if (back) stepBack(undo, redo); else stepBack(redo, undo);
});
view.area.addEventListener('input', () => {
  undoButton.disabled = false;
  saveButton.disabled = view.text === '' && !current.file;
});

// --- Commands --------------------------------------------------------------

function run(command) {
  if (busy || !module) return;
  settle();
  typing = false;
  if (current.file) { runFile(command); return; }
  const key = keyBox.value;
  const text = current.text;
  put(module._kn_key_room, key);
  put(module._kn_text_room, text);
  const outcome = module._kn_run(command, key.length, text.length);
  if (outcome === Outcome.Done) {
    const result = take(module._kn_result_data(), module._kn_result_size());
    module._kn_result_forget();
    record({ text: result, name: resultName(current.name || 'texte', command) });
  }
  const message = moduleMessage();
  if (outcome !== Outcome.Skipped && message !== '') showMessage(message, outcome === Outcome.Done);
}

commandButtons[0].addEventListener('click', () => run(Encrypt));
commandButtons[1].addEventListener('click', () => run(Decrypt));
// Alt+E and Alt+D, as in the windows, wherever the focus is; the buttons'
// access keys serve the browsers whose access keys take other modifiers.
const CommandKeys = { KeyE: Encrypt, KeyD: Decrypt };
document.addEventListener('keydown', (event) => {
  const command = CommandKeys[event.code];
  if (command === undefined || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  event.preventDefault();
  run(command);
});

// --- Files -----------------------------------------------------------------

function sizeText(bytes) {
  if (bytes < 1000) return bytes + ' octets';
  const units = ['ko', 'Mo', 'Go'];
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) { value /= 1000; ++unit; }
  return value.toLocaleString('fr-FR', { maximumFractionDigits: 1 }) + ' ' + units[unit];
}

// A file short enough to show is shown as its text when it is UTF-8 (a
// byte-order mark at its start dropped, as korvanote-cli drops it); any
// other goes through the commands whole, which say what is wrong with it.
async function open(file) {
  if (busy) return;
  settle();
  if (file.size <= ShowLimit) {
    try {
      const text = new TextDecoder('utf-8', { fatal: true }).decode(await file.arrayBuffer());
      record({ text: text.replace(/\r\n?/g, '\n'), name: file.name });
      return;
    } catch (error) {
      if (!(error instanceof TypeError)) throw error;
    }
  }
  record({ file, name: file.name });
}

function resultName(name, command) {
  if (command === Encrypt) return name + '.kn';
  return name.endsWith('.kn') ? name.slice(0, -3) : name + '.txt';
}

// Where the browser writes a file as it goes (showSaveFilePicker: Chromium
// on a desktop, from a file as over http(s)), a file's result goes straight
// to the file the person chose before the command started, and
// « Enregistrer… » asks where too; elsewhere a result is held for a download.
const canWrite = typeof window.showSaveFilePicker === 'function';

// A file's result, held by the browser as the Blobs of its batches. A Blob
// copies its bytes when it is made (a stream's chunk may still be read after
// the promise of its write or enqueue has resolved), so that the page fills
// its one buffer again at once: no garbage piles up, whatever the file's
// size. The browser's own process keeps the Blobs' bytes, on disk when it
// lacks room.
class ResultBlob {
  constructor() {
    this.buffer = new Uint8Array(BlobBatch);
    this.parts = [];
  }

  // The buffer to fill with the next batch.
  batch() { return this.buffer; }

  async add(bytes) { this.parts.push(new Blob([bytes])); }

  // The Blob, or null when `whole` is false: the result was refused.
  async end(whole) {
    this.buffer.fill(0);
    const blob = whole ? new Blob(this.parts) : null;
    this.parts = [];
    return blob;
  }
}

// A file's result written to the file the person chose as it is made. The
// browser writes to a file of its own and puts it in the chosen one's place
// on close() only: a result aborted leaves the chosen file as it was.
class ResultFile {
  constructor(handle, writable, wasEmpty) {
    this.handle = handle;
    this.writable = writable;
    this.wasEmpty = wasEmpty;
    this.pending = Promise.resolve();
    this.buffers = [new Uint8Array(BlobBatch), new Uint8Array(BlobBatch)];
    this.turn = 0;
  }

  static async open(handle) {
    const wasEmpty = (await handle.getFile()).size === 0;
    return new ResultFile(handle, await handle.createWritable(), wasEmpty);
  }

  // One batch written while the next is made, each in one of two buffers
  // taken in turn: a buffer is filled again only once its write is over,
  // when the browser reads it no more. No garbage piles up, and the page's
  // memory stays these two buffers whatever the file's size.
  batch() { return this.buffers[this.turn]; }

  // `bytes` lie at the start of the buffer batch() gave.
  async add(bytes) {
    this.turn ^= 1;
    const before = this.pending;
    this.pending = this.writable.write(bytes);
    // Its failure is met where it is awaited.
    this.pending.catch(() => null);
    await before;
  }

  wipe() {
    for (const buffer of this.buffers) buffer.fill(0);
  }

  // The chosen file, or null when `whole` is false. The buffers are wiped,
  // as the module wipes its own, once the browser has read them.
  async end(whole) {
    if (whole) {
      await this.pending;
      this.wipe();
      await this.writable.close();
      return this.handle.getFile();
    }
    await this.pending.catch(() => null);
    this.wipe();
    await this.writable.abort();
    // The picker makes a file of a new name, empty: none is left.
    if (this.wasEmpty && this.handle.remove) await this.handle.remove().catch(() => null);
    return null;
  }
}

// The file the person picks to save under `name`, or null if they cancel.
async function chooseFile(name) {
  try {
    return await window.showSaveFilePicker({ suggestedName: name });
  } catch (error) {
    if (error.name === 'AbortError') return null;
    throw error;
  }
}

// What the page says when the browser can't read or write a file.
function fileFailure(error, read, written) {
  const what = error.name === 'NotReadableError' ? 'Impossible de lire « ' + read + ' »'
    : 'Impossible d\'écrire dans « ' + written + ' »';
  return what + '. Rien n\'a été enregistré.';
}

// The page busy with a file (a command or « Enregistrer… »), until `work` ends.
async function whileBusy(work) {
  busy = true;
  document.documentElement.dataset.busy = '1';
  try {
    await work();
  } finally {
    busy = false;
    progress.hidden = true;
    delete document.documentElement.dataset.busy;
  }
}

// A result shown as a text when short enough, held as a file otherwise.
async function recordResult(result, name) {
  if (result.size > ShowLimit) {
    record({ file: result, name });
    return;
  }
  const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(await result.arrayBuffer());
  record({ text: text.replace(/\r\n?/g, '\n'), name });
}

// The file through the module, piece by piece, the result's bytes gathered
// in batches that go to `result`: the outcome.
async function pushFile(file, result) {
  let outcome = Outcome.Done;
  let batch = result.batch();
  let filled = 0;
  // The result's bytes from the last piece, copied out of the module before
  // its next piece (a piece gives far less than a batch holds); the batch
  // goes to the result first when it has no room left for them.
  const keep = async () => {
    const size = module._kn_file_size();
    if (filled + size > batch.length) {
      await result.add(batch.subarray(0, filled));
      batch = result.batch();
      filled = 0;
    }
    const data = module._kn_file_data();
    batch.set(module.HEAPU8.subarray(data, data + size), filled);
    filled += size;
  };
  const block = module._kn_file_block();
  // The file is read into one buffer, over and over: no garbage to wait for.
  const reader = file.stream().getReader({ mode: 'byob' });
  let buffer = new ArrayBuffer(FilePiece);
  let read = 0;
  try {
    while (outcome === Outcome.Done) {
      const { done, value } = await reader.read(new Uint8Array(buffer));
      if (done) break;
      for (let from = 0; outcome === Outcome.Done && from < value.length; from += block) {
        const part = value.subarray(from, from + block);
        module.HEAPU8.set(part, module._kn_file_room(part.length));
        outcome = module._kn_file_push(part.length, 0);
        if (outcome === Outcome.Done) await keep();
      }
      buffer = value.buffer;
      read += value.length;
      progress.value = read / file.size;
    }
  } finally {
    if (outcome !== Outcome.Done || read < file.size) reader.cancel().catch(() => null);
  }
  if (outcome === Outcome.Done) outcome = module._kn_file_push(0, 1);
  if (outcome === Outcome.Done) {
    await keep();
    if (filled > 0) await result.add(batch.subarray(0, filled));
  }
  return outcome;
}

async function runFile(command) {
  const key = keyBox.value;
  const { file, name } = current;
  if (key === '' || file.size === 0) return;
  commandButtons[command].disabled = true;
  await whileBusy(async () => {
    let result = null;
    let handle = null;
    try {
      // Asked before the work, while the press still lets the page ask: the
      // result then goes straight to that file. Cancelled, nothing happens.
      if (canWrite) {
        handle = await chooseFile(resultName(name, command));
        if (!handle) return;
      }
      result = handle ? await ResultFile.open(handle) : new ResultBlob();
      progress.hidden = false;
      progress.value = 0;
      put(module._kn_key_room, key);
      let outcome = module._kn_file_begin(command, key.length, handle ? 1 : 0);
      let message;
      try {
        if (outcome === Outcome.Done) outcome = await pushFile(file, result);
      } finally {
        message = moduleMessage();
        module._kn_file_end();
      }
      // A result with a warning replaces no file: it may be the only copy of
      // the text. The page keeps it, for « Annuler ».
      const whole = outcome === Outcome.Done && (!handle || message === '');
      const saved = await result.end(whole);
      result = null;
      if (whole) await recordResult(saved, handle ? handle.name : resultName(name, command));
      if (message !== '') showMessage(message, false);
    } catch (error) {
      if (!(error instanceof DOMException)) throw error;
      if (result) await result.end(false).catch(() => null);
      showMessage(fileFailure(error, name, handle ? handle.name : ''), false);
    } finally {
      commandButtons[command].disabled = false;
    }
  });
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The text or the file held, to the file the person picks where the browser
// writes files, as a download elsewhere.
async function save() {
  if (busy) return;
  settle();
  const blob = current.file || new Blob([current.text], { type: 'text/plain;charset=utf-8' });
  const name = current.name || 'texte.txt';
  if (!canWrite) {
    download(blob, name);
    return;
  }
  await whileBusy(async () => {
    const handle = await chooseFile(name);
    if (!handle) return;
    try {
      // pipeTo closes the file when all is written and aborts it otherwise.
      await blob.stream().pipeTo(await handle.createWritable());
    } catch (error) {
      if (!(error instanceof DOMException)) throw error;
      showMessage(fileFailure(error, name, handle.name), false);
    }
  });
}

const picker = $('FilePicker');
$('Open').addEventListener('click', () => picker.click());
picker.addEventListener('change', () => { if (picker.files[0]) open(picker.files[0]); picker.value = ''; });
saveButton.addEventListener('click', save);
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  const file = event.dataTransfer.files[0];
  if (file) open(file);
});

// --- Start -----------------------------------------------------------------

function loaded(instance) {
  module = instance;
  keyChanged();
  showKey(false);
  for (const button of commandButtons) button.disabled = false;
  performance.mark('korvanote-ready');
  // The loops the module runs, for tests and benchmarks.
  const loops = module._kn_loops();
  const name = module.HEAPU8.subarray(loops, module.HEAPU8.indexOf(0, loops));
  document.documentElement.dataset.ready = String.fromCharCode(...name);
}

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.addEventListener('load', resolve);
    script.addEventListener('error', () => reject(new Error(src)));
    document.head.appendChild(script);
  });
}

// The module's glue and its WebAssembly, handed over as bytes: nothing fetched.
async function loadModule() {
  const name = WebAssembly.validate(SimdProbe) ? 'korvanote-module-simd' : 'korvanote-module';
  await Promise.all([loadScript(name + '.js'), loadScript(name + '.wasm.js')]);
  const binary = atob(KorvanoteWasm);
  const wasmBinary = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) wasmBinary[i] = binary.charCodeAt(i);
  loaded(await KorvanoteModule({ wasmBinary }));
}

function start() {
  loadModule();
  // Served over http(s), the page installs as an app and opens offline; from
  // a file it works as it is.
  if (location.protocol === 'https:' || location.protocol === 'http:') {
    const manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'manifest.webmanifest';
    document.head.appendChild(manifest);
    if ('serviceWorker' in navigator) navigator.serviceWorker.register('service-worker.js');
  }
}

show(current);
keyBox.focus();
start();
