'use strict';
// The page in headless Chromium, as a person uses it: typing, the buttons,
// the messages, undo, files, and a phone's width. Its ciphertexts must be
// the reference cipher's and korvanote-cli's, byte for byte.
//   node page_test.js PAGE_DIR SALTS SCREENSHOT_DIR [KORVANOTE_CLI]
const assert = require('assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { after, before, describe, it } = require('node:test');
const { openPage, reference, cli, downloaded, serve, savePicker, noSavePicker, privateFile } = require('./PageDriver');

const [pageDir, salts, shots, tool] = process.argv.slice(2);
const haveCli = Boolean(tool) && fs.existsSync(tool);

const Key = 'clé de Noël';
const Plain = 'Rendez-vous à la gare à midi.\nApporte le plan, « vite » !\n\nŒuvre : 12 €';

describe('the page', () => {
  let session;
  let page;
  before(async () => {
    session = await openPage(pageDir);
    page = session.page;
  });
  after(async () => {
    // Nothing but the page's own files was asked for, and nothing was said
    // on the console.
    const own = 'file://' + path.resolve(pageDir) + '/';
    assert.deepEqual(session.log.requests.filter((url) => !url.startsWith(own)), []);
    assert.deepEqual(session.log.console, []);
    assert.deepEqual(session.log.errors, []);
    await session.close();
  });

  // The text as a person gets it: the text area's, or what Ctrl+A and
  // Ctrl+C copy from the large view.
  const text = () => page.evaluate(() => {
    const area = document.getElementById('Text');
    if (!area.hidden) return area.value;
    const view = document.querySelector('.large');
    view.focus();
    view.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', ctrlKey: true, bubbles: true }));
    const data = new DataTransfer();
    view.dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true }));
    return data.getData('text/plain');
  });
  // A new text, whichever view held the last: as the person typed it into
  // the text area, or as a step when the large view holds the text.
  const setText = (value) => page.evaluate((v) => {
    const area = document.getElementById('Text');
    if (area.hidden) {
      record({ text: v });
      return;
    }
    area.value = v;
    area.dispatchEvent(new Event('input'));
  }, value);
  const setKey = (value) => page.evaluate((v) => {
    const box = document.getElementById('MDP');
    box.value = v;
    box.dispatchEvent(new Event('input'));
  }, value);
  const message = () => page.evaluate(() => {
    const dialog = document.getElementById('Message');
    return dialog.open ? document.getElementById('MessageText').textContent : null;
  });
  const closeMessage = async () => {
    await page.click('#MessageOk');
    assert.equal(await message(), null);
  };
  const press = async (id) => { await page.click('#' + id); };

  it('masks the key with « # » in a password field, and shows its fingerprint', async () => {
    await page.type('#MDP', Key);
    const state = await page.evaluate(() => ({
      type: document.getElementById('MDP').type,
      mask: document.getElementById('KeyMask').textContent,
      label: document.getElementById('KeyFingerprint').getAttribute('aria-label'),
      hidden: document.getElementById('KeyFingerprint').hidden,
    }));
    assert.equal(state.type, 'password');
    assert.equal(state.mask, '#'.repeat(Key.length));
    assert.equal(state.hidden, false);
    assert.equal(state.label, 'Empreinte de la clé\u00a0: ' + reference('fingerprint', Key, '', salts));
  });

  it('shows the key in clear with the eye, until clicked again', async () => {
    const eye = () => page.evaluate(() => [document.getElementById('MDP').type,
      document.getElementById('ShowKey').getAttribute('aria-label')]);
    assert.deepEqual(await eye(), ['password', 'Afficher la clé']);
    await press('ShowKey');
    assert.deepEqual(await eye(), ['text', 'Masquer la clé']);
    await press('ShowKey');
    assert.deepEqual(await eye(), ['password', 'Afficher la clé']);
  });

  it('encrypts with Alt+E as the reference cipher and korvanote-cli do, and decrypts back', async () => {
    await setText(Plain);
    await page.focus('#Text');
    await page.keyboard.down('Alt');
    await page.keyboard.press('KeyE');
    await page.keyboard.up('Alt');
    const cipher = await text();
    assert.equal(cipher, reference('encrypt', Key, Plain, salts));
    if (haveCli) assert.equal(cipher + '\n', cli(tool, 'encrypt', Key, Plain).toString('latin1'));
    await press('Button2');
    assert.equal(await text(), Plain);
    assert.equal(await message(), null);
  });

  it('runs the SIMD128 loops where the browser validates them, the portable ones elsewhere, to the same bytes',
    async () => {
      assert.equal(await page.evaluate(() => document.documentElement.dataset.ready), 'simd128');
      const expected = reference('encrypt', Key, Plain, salts);
      const simd = page;
      const scalar = await openPage(pageDir, { script: () => { WebAssembly.validate = () => false; } });
      try {
        page = scalar.page;
        assert.equal(await page.evaluate(() => document.documentElement.dataset.ready), 'portable');
        await setKey(Key);
        await setText(Plain);
        await press('Button1');
        assert.equal(await text(), expected);
        await press('Button2');
        assert.equal(await text(), Plain);
        assert.deepEqual([...scalar.log.console, ...scalar.log.errors], []);
      } finally {
        page = simd;
        await scalar.close();
      }
    });

  it('decrypts what korvanote-cli wrote, re-wrapped and quoted by a mail program', { skip: !haveCli }, async () => {
    const cipher = cli(tool, 'encrypt', Key, Plain).toString('latin1').trim();
    const quoted = cipher.match(/.{1,20}/g).map((line) => '> ' + line).join('\n') + '\n';
    for (const given of [cipher + '\n', quoted]) {
      await setText(given);
      await press('Button2');
      assert.equal(await text(), Plain);
      assert.equal(await message(), null);
    }
  });

  it('does nothing without a key or a text', async () => {
    await setText(Plain);
    await setKey('');
    await press('Button1');
    assert.equal(await text(), Plain);
    await setKey(Key);
    await setText('');
    await press('Button2');
    assert.equal(await text(), '');
    assert.equal(await message(), null);
  });

  it('refuses what Windows-1252 can\'t hold, with its line and column, and changes nothing', async () => {
    const given = 'Bonjour\nle bonhomme ☃ de neige';
    await setText(given);
    await press('Button1');
    assert.equal(await message(), 'Le texte contient un caractère qui ne peut pas être chiffré\u00a0: '
      + '«\u00a0☃\u00a0» (U+2603), ligne 2, colonne 13. Rien n\'a été modifié.');
    await closeMessage();
    assert.equal(await text(), given);
  });

  it('warns of a wrong key without naming Ctrl+Z; « Annuler » and « Rétablir » take the step back and forth', async () => {
    await setText(Plain);
    await press('Button1');
    const cipher = await text();
    await setKey('une autre clé');
    await press('Button2');
    const warning = await message();
    assert.match(warning, /clé est sans doute fausse/);
    assert.match(warning, /«\u00a0Annuler\u00a0» rend le texte d'avant\.$/);
    assert.doesNotMatch(warning, /Ctrl/);
    await closeMessage();
    assert.equal(await page.evaluate(() => document.activeElement.id), 'Text');
    const wrong = await text();
    assert.notEqual(wrong, cipher);
    await press('Undo');
    assert.equal(await text(), cipher);
    await press('Redo');
    assert.equal(await text(), wrong);
    // Ctrl+Z, where there is a keyboard, does the same.
    await page.focus('#Text');
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyZ');
    await page.keyboard.up('Control');
    assert.equal(await text(), cipher);
    await setKey(Key);
  });

  it('keeps a long text exact in its own view: encrypting, copying, decrypting', async () => {
    const long = ('Les sanglots longs des violons de l\'automne blessent mon cœur d\'une langueur monotone.\n')
      .repeat(3000);
    await setText(long);
    await press('Button1');
    const state = await page.evaluate(() => ({
      large: !document.querySelector('.large').hidden,
      rows: document.querySelector('.rows').childElementCount,
    }));
    assert.equal(state.large, true);
    assert.ok(state.rows > 0 && state.rows < 200, `${state.rows} rows laid out`);
    // The whole ciphertext, without the display's breaks.
    assert.equal(await text(), reference('encrypt', Key, long, salts));
    // Typed into the large view at a place, a Backspace, all one step.
    const cipher = await text();
    await page.evaluate(() => view.caret(10));
    await page.keyboard.type('abc');
    await page.keyboard.press('Backspace');
    assert.equal(await text(), cipher.slice(0, 10) + 'ab' + cipher.slice(10));
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyZ');
    await page.keyboard.up('Control');
    assert.equal(await text(), cipher);
    await press('Button2');
    assert.equal(await text(), long);
  });

  it('takes a paste too long for the text area into its own view, as one step', async () => {
    await setText('Début : ');
    const long = 'Ceci est une ligne collée, longue de quelques dizaines de caractères.\r\n'.repeat(2000);
    await page.evaluate((pasted) => {
      const area = document.getElementById('Text');
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
      const data = new DataTransfer();
      data.setData('text/plain', pasted);
      area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, long);
    assert.equal(await page.evaluate(() => !document.querySelector('.large').hidden), true);
    assert.equal(await text(), 'Début : ' + long.replace(/\r\n/g, '\n'));
    await press('Undo');
    assert.equal(await text(), 'Début : ');
  });

  it('shows a small text file dropped on the page, as korvanote-cli reads it', async () => {
    await page.evaluate(() => {
      // "Reçu 12 €\r\nà bientôt" in UTF-8, a byte-order mark first.
      const bytes = new Uint8Array([0xEF, 0xBB, 0xBF, 0x52, 0x65, 0xC3, 0xA7, 0x75, 0x20, 0x31, 0x32, 0x20, 0xE2, 0x82,
        0xAC, 0x0D, 0x0A, 0xC3, 0xA0, 0x20, 0x62, 0x69, 0x65, 0x6E, 0x74, 0xC3, 0xB4, 0x74]);
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'reçu.txt'));
      document.getElementById('Memo1').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true,
        cancelable: true }));
    });
    await page.waitForFunction(() => document.getElementById('Text').value.includes('bientôt'));
    // The byte-order mark dropped, the line break the text area's.
    assert.equal(await text(), 'Reçu 12 €\nà bientôt');
    if (haveCli) {
      await press('Button1');
      const bytes = await page.evaluate(() => document.getElementById('Text').value);
      const file = Buffer.from('\uFEFFReçu 12 €\r\nà bientôt');
      assert.equal(bytes + '\n', cli(tool, 'encrypt', Key, file).toString('latin1'));
      await press('Undo');
    }
    await press('Undo');
  });

  it('takes screenshots at a desktop\'s width and a phone\'s', async () => {
    for (const [name, width, mobile] of [['desktop', 1000, false], ['phone', 375, true]]) {
      // A phone's viewport reloads the page.
      await page.setViewport({ width, height: 700, isMobile: mobile, hasTouch: mobile });
      await page.reload();
      await page.waitForSelector('html[data-ready]');
      await setKey(Key);
      await setText(Plain);
      await page.screenshot({ path: path.join(shots, `page-${name}.png`) });
      // Every button within the width, for a finger.
      const widest = await page.evaluate(() => Math.max(...[...document.querySelectorAll('button')]
        .map((button) => button.getBoundingClientRect().right)));
      assert.ok(widest <= width, `a button reaches ${widest}px`);
    }
  });
});

// Served over http, as from any static host: the page installs as an app
// and opens again without the network.
describe('the page served over http', () => {
  let server;
  let origin;
  before(async () => {
    server = await serve(pageDir);
    origin = server.origin;
  });
  after(() => server.close());

  it('registers its service worker and manifest, installs, and opens offline', async () => {
    const session = await openPage(pageDir, { url: origin + '/index.html' });
    const { page } = session;
    try {
      await page.evaluate(() => navigator.serviceWorker.ready);
      const installable = await session.session.send('Page.getInstallabilityErrors');
      assert.deepEqual(installable.installabilityErrors, []);
      await page.setOfflineMode(true);
      await page.reload();
      await page.waitForSelector('html[data-ready]');
      await page.evaluate(() => {
        const box = document.getElementById('MDP');
        box.value = 'clé';
        box.dispatchEvent(new Event('input'));
        document.getElementById('Text').value = 'hors ligne';
      });
      await page.click('#Button1');
      assert.equal(await page.evaluate(() => document.getElementById('Text').value),
        reference('encrypt', 'clé', 'hors ligne', salts));
      assert.deepEqual(session.log.requests.filter((url) => !url.startsWith(origin + '/')), []);
      assert.deepEqual(session.log.console, []);
      assert.deepEqual(session.log.errors, []);
    } finally {
      await session.close();
    }
  });
});

// A file too long to show, through « Ouvrir… », a command and the result's
// file: written as it is made where the browser offers to pick the file to
// write (Chromium on a desktop; here the origin's private file system stands
// for the disk, which needs http), downloaded after « Enregistrer… » elsewhere.
const Paths = [
  { name: 'where the browser writes a file as it goes', script: savePicker, writes: true },
  { name: 'where it only downloads', script: noSavePicker, writes: false },
];

for (const way of Paths) {
  describe(`a file too long to show, ${way.name}`, () => {
    let server;
    let session;
    let page;
    let dir;
    const Line = 'Ligne de texte accentué : é è à ç, et l\'euro € ; ';
    // About 9 MB: its ciphertext comes in more pieces than a file written as
    // it goes has buffers.
    const Long = Buffer.from((Line.repeat(40) + '\n').repeat(4500));
    // The module's memory used once the page is ready, and what its file
    // commands may add to it: their streams' buffers for a piece of 128 KiB.
    let started;
    const FileMemory = 2 << 20;
    before(async () => {
      server = await serve(pageDir);
      session = await openPage(pageDir, { url: server.origin + '/index.html', script: way.script });
      page = session.page;
      dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvanote-file-'));
      await page.evaluate((key) => {
        const box = document.getElementById('MDP');
        box.value = key;
        box.dispatchEvent(new Event('input'));
      }, Key);
      started = await page.evaluate(() => module._kn_memory_used());
    });
    after(async () => {
      assert.deepEqual([...session.log.console, ...session.log.errors], []);
      await session.close();
      server.close();
      fs.rmSync(dir, { recursive: true, force: true });
    });

    const setKey = (value) => page.evaluate((v) => {
      const box = document.getElementById('MDP');
      box.value = v;
      box.dispatchEvent(new Event('input'));
    }, value);
    const message = () => page.evaluate(() => (document.getElementById('Message').open
      ? document.getElementById('MessageText').textContent : null));
    const closeMessage = () => page.evaluate(() => document.getElementById('Message').close());
    const fileName = () => page.evaluate(() => document.getElementById('FileName').textContent);
    const idle = () => page.waitForFunction(() => !document.documentElement.dataset.busy);
    const answer = (name) => page.evaluate((n) => { window.pickerAnswer = n; }, name);
    // Opens `bytes` as the file `name`.
    const openFile = async (name, bytes) => {
      const file = path.join(dir, name);
      fs.writeFileSync(file, bytes);
      await (await page.$('#FilePicker')).uploadFile(file);
      await page.waitForFunction((n) => document.getElementById('FileName').textContent.startsWith('« ' + n + ' »'),
        {}, name);
    };
    // A file of the origin's own, already there.
    const privateWrite = (name, bytes) => page.evaluate(async (n, data) => {
      const handle = await (await navigator.storage.getDirectory()).getFileHandle(n, { create: true });
      const writable = await handle.createWritable();
      await writable.write(new TextEncoder().encode(data));
      await writable.close();
    }, name, bytes);
    // A command on the file held; its result's bytes as saved, or null.
    const command = async (button, name) => {
      await page.click(button);
      await idle();
      if (way.writes) return privateFile(page, name);
      if (await message() !== null) return null;
      await page.click('#Save');
      return downloaded(session.downloads, name);
    };

    it('encrypts it piece by piece as korvanote-cli does, and decrypts it back', async () => {
      await openFile('lettre.txt', Long);
      const cipher = await command('#Button1', 'lettre.txt.kn');
      assert.equal(await message(), null);
      assert.match(await fileName(), /^« lettre\.txt\.kn »/);
      if (haveCli) assert.ok(cipher.equals(cli(tool, 'encrypt', Key, Long)));
      await openFile('copie.txt.kn', cipher);
      const plain = await command('#Button2', 'copie.txt');
      assert.equal(await message(), null);
      assert.ok(plain.equals(Long));
    });

    // The module takes a file a piece at a time and hands each piece's
    // result on at once: a file's command uses a few pieces' worth of its
    // memory, and a file larger than all of it at start goes through
    // without growing it, in more batches than the script has buffers.
    it('takes a file larger than the module\'s memory in a little of it, both ways', async () => {
      const memory = () => page.evaluate(() => ({ size: module.HEAPU8.length, used: module._kn_memory_used() }));
      const before = await memory();
      const line = Buffer.from(Line.repeat(40) + '\n');
      const large = Buffer.concat(Array(Math.ceil((before.size + (1 << 20)) / line.length)).fill(line));
      await openFile('grand.txt', large);
      const cipher = await command('#Button1', 'grand.txt.kn');
      assert.equal(await message(), null);
      await openFile('grand copie.txt.kn', cipher);
      const plain = await command('#Button2', 'grand copie.txt');
      assert.equal(await message(), null);
      assert.ok(plain.equals(large));
      const after = await memory();
      assert.equal(after.size, before.size);
      assert.ok(after.used - started < FileMemory, `${after.used - started} bytes used by files`);
    });

    it('refuses a file that is no UTF-8 text, saying where, and saves nothing', async () => {
      // Past the first pieces of the result, which a file written as it goes
      // has already had.
      const bad = 9 << 19;
      const bytes = Buffer.alloc(5 << 20, 'a');
      bytes[bad] = 0xFF;
      const before = way.writes ? 'un texte d\'avant' : null;
      if (before) await privateWrite('image.bin.kn', before);
      await openFile('image.bin', bytes);
      const saved = await command('#Button1', 'image.bin.kn');
      assert.equal(saved === null ? null : saved.toString(), before);
      assert.equal(await message(), 'Le fichier n\'est pas un texte en UTF-8\u00a0: ligne 1, colonne '
        + (bad + 1) + '. Rien n\'a été enregistré.');
      await closeMessage();
      assert.match(await fileName(), /^« image\.bin »/);
    });

    // A result not to be trusted replaces no file, new or not, where it is
    // written as it goes; held, it is the page's to take back.
    const cipher = () => cli(tool, 'encrypt', Key, Long);
    const Untrusted = [
      { name: 'a wrong key', key: 'une autre clé', input: cipher, warning: /clé est sans doute fausse/ },
      { name: 'a damaged ciphertext', key: Key, input: () => Buffer.concat([Buffer.from('-'), cipher()]),
        warning: /^Le texte chiffré est abîmé/ },
    ];
    for (const c of Untrusted) {
      for (const before of way.writes ? [null, 'un texte d\'avant'] : [null]) {
        const keeps = !way.writes ? 'holds the result for « Annuler »'
          : before ? 'leaves the file it would replace as it was' : 'leaves no new file';
        it(`warns of ${c.name} and ${keeps}`, { skip: !haveCli }, async () => {
          if (before) await privateWrite('courrier.txt', before);
          await openFile('courrier.txt.kn', c.input());
          await setKey(c.key);
          const saved = await command('#Button2', 'courrier.txt');
          await setKey(Key);
          const warning = await message();
          assert.match(warning, c.warning);
          await closeMessage();
          if (way.writes) {
            assert.match(warning, / Rien n'a été enregistré\.$/);
            assert.equal(saved === null ? null : saved.toString(), before);
            assert.match(await fileName(), /^« courrier\.txt\.kn »/);
          } else {
            assert.match(warning, /«\u00a0Annuler\u00a0» rend le texte d'avant\.$/);
            assert.match(await fileName(), /^« courrier\.txt »/);
            await page.click('#Undo');
            assert.match(await fileName(), /^« courrier\.txt\.kn »/);
          }
          if (before) await page.evaluate(async () => (await navigator.storage.getDirectory()).removeEntry('courrier.txt'));
        });
      }
    }

    it('does nothing when the picker is cancelled', { skip: !way.writes }, async () => {
      await openFile('annulé.txt', Long);
      await answer(null);
      await page.click('#Button1');
      await idle();
      await page.evaluate(() => { delete window.pickerAnswer; });
      assert.equal(await message(), null);
      assert.match(await fileName(), /^« annulé\.txt »/);
      assert.equal(await page.evaluate(() => document.getElementById('Progress').hidden), true);
      assert.equal(await privateFile(page, 'annulé.txt.kn'), null);
    });

    it('saves the file held with « Enregistrer… », to the file picked', { skip: !way.writes }, async () => {
      await openFile('gardé.txt', Long);
      await answer('copie de gardé.txt');
      await page.click('#Save');
      await idle();
      await page.evaluate(() => { delete window.pickerAnswer; });
      assert.ok((await privateFile(page, 'copie de gardé.txt')).equals(Long));
    });
  });
}
