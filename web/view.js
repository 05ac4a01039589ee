'use strict';
// The text area. A browser's <textarea> lays out its whole text at every
// change (about 2 s for 1 MB, worse for one long line): it holds a text
// while a person may edit it by hand. Past that the text goes to a view of
// its own, which lays out only the rows in sight and breaks long lines for
// display only; copy, paste and undo there keep the exact text.

// Characters past which a text is shown in the large view.
const EditLimit = 100000;

class LargeView {
  constructor(host, onEdit) {
    this.onEdit = onEdit;
    this.text = '';
    this.element = document.createElement('div');
    this.element.className = 'large';
    this.element.tabIndex = 0;
    this.element.setAttribute('role', 'textbox');
    this.element.setAttribute('aria-multiline', 'true');
    this.element.setAttribute('aria-label', 'Texte');
    this.spacer = document.createElement('div');
    this.rows = document.createElement('div');
    this.rows.className = 'rows';
    // Editable for its caret, its keyboard on a phone and its input method;
    // every change is taken before the browser makes it, and made to the text.
    this.rows.contentEditable = 'true';
    this.rows.spellcheck = false;
    this.spacer.appendChild(this.rows);
    this.element.appendChild(this.spacer);
    host.appendChild(this.element);
    this.allSelected = false;
    this.element.addEventListener('scroll', () => this.render());
    this.element.addEventListener('copy', (event) => this.copy(event, false));
    this.element.addEventListener('cut', (event) => this.copy(event, true));
    this.element.addEventListener('paste', (event) => {
      event.preventDefault();
      this.replaceSelection(event.clipboardData.getData('text/plain').replace(/\r\n?/g, '\n'));
    });
    this.element.addEventListener('keydown', (event) => this.key(event));
    this.rows.addEventListener('beforeinput', (event) => this.input(event));
    this.rows.addEventListener('compositionstart', () => { this.composing = this.selection(); });
    this.rows.addEventListener('compositionend', (event) => {
      const range = this.composing || [this.text.length, this.text.length];
      this.composing = null;
      this.replace(range[0], range[1], event.data || '', true);
    });
    this.element.addEventListener('mousedown', () => { this.allSelected = false; this.element.classList.remove('all'); });
    new ResizeObserver(() => this.layout()).observe(this.element);
  }

  setText(text) {
    this.text = text;
    this.allSelected = false;
    this.element.classList.remove('all');
    this.layout();
  }

  // Where every line starts, and the rows before each, at this width.
  layout() {
    if (!this.element.isConnected || this.element.hidden) return;
    if (!this.cell) {
      const probe = document.createElement('span');
      probe.textContent = 'x'.repeat(100);
      this.rows.appendChild(probe);
      const box = probe.getBoundingClientRect();
      this.cell = { width: box.width / 100, height: box.height };
      probe.remove();
    }
    const width = this.element.clientWidth - 8;
    this.columns = Math.max(1, Math.floor(width / this.cell.width));
    const text = this.text;
    const starts = [0];
    for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) starts.push(at + 1);
    const before = new Float64Array(starts.length + 1);
    for (let line = 0; line < starts.length; ++line) {
      const end = line + 1 < starts.length ? starts[line + 1] - 1 : text.length;
      before[line + 1] = before[line] + Math.max(1, Math.ceil((end - starts[line]) / this.columns));
    }
    this.starts = starts;
    this.before = before;
    this.spacer.style.height = (before[starts.length] * this.cell.height) + 'px';
    this.render();
  }

  // Only the rows in sight, each knowing where it starts in the text.
  render() {
    if (!this.before) return;
    const kept = this.allSelected ? null : this.selection();
    const first = Math.floor(this.element.scrollTop / this.cell.height);
    const count = Math.ceil(this.element.clientHeight / this.cell.height) + 1;
    let line = LargeView.lineOfRow(this.before, first);
    let row = first - this.before[line];
    const pieces = [];
    for (let shown = 0; shown < count && line < this.starts.length; ++shown) {
      const lineEnd = line + 1 < this.starts.length ? this.starts[line + 1] - 1 : this.text.length;
      const start = this.starts[line] + row * this.columns;
      const end = Math.min(lineEnd, start + this.columns);
      const div = document.createElement('div');
      div.dataset.start = start;
      div.textContent = this.text.slice(start, end);
      if (end === lineEnd) div.dataset.lineEnd = '1';
      pieces.push(div);
      if (end >= lineEnd) { ++line; row = 0; } else ++row;
    }
    this.rows.style.top = (first * this.cell.height) + 'px';
    this.rows.replaceChildren(...pieces);
    if (kept) this.select(kept[0], kept[1]);
  }

  // The row that shows `offset`: its line and its place in that line.
  rowOf(offset) {
    let low = 0;
    let high = this.starts.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (this.starts[middle] <= offset) low = middle; else high = middle - 1;
    }
    const within = offset - this.starts[low];
    // The end of a full row stays on that row.
    const row = within > 0 && within % this.columns === 0 ? within / this.columns - 1 : Math.floor(within / this.columns);
    return this.before[low] + row;
  }

  // Selects text[start .. end) where it is in sight.
  select(start, end) {
    const place = (offset) => {
      for (const div of this.rows.children) {
        const from = Number(div.dataset.start);
        const length = div.textContent.length;
        if (offset >= from && offset <= from + length) {
          return div.firstChild ? [div.firstChild, offset - from] : [div, 0];
        }
      }
      return null;
    };
    const a = place(start);
    const b = place(end);
    if (!a || !b) return;
    const range = document.createRange();
    range.setStart(a[0], a[1]);
    range.setEnd(b[0], b[1]);
    const selected = window.getSelection();
    selected.removeAllRanges();
    selected.addRange(range);
  }

  // Puts the caret at `offset`, in sight.
  caret(offset) {
    if (!this.before) return;
    this.allSelected = false;
    this.element.classList.remove('all');
    const row = this.rowOf(offset);
    const top = row * this.cell.height;
    if (top < this.element.scrollTop || top + this.cell.height > this.element.scrollTop + this.element.clientHeight)
      this.element.scrollTop = Math.max(0, top - this.element.clientHeight / 2);
    this.render();
    this.rows.focus();
    this.select(offset, offset);
  }

  static lineOfRow(before, row) {
    let low = 0;
    let high = before.length - 2;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (before[middle] <= row) low = middle; else high = middle - 1;
    }
    return low;
  }

  // The selection as offsets in the text: all of it, or what the mouse
  // selected in the rows in sight.
  selection() {
    if (this.allSelected) return [0, this.text.length];
    const selected = window.getSelection();
    if (!selected.rangeCount || !this.rows.contains(selected.anchorNode)) return null;
    const range = selected.getRangeAt(0);
    const offset = (node, at) => {
      if (node.nodeType === Node.TEXT_NODE) return Number(node.parentElement.dataset.start) + at;
      if (node.dataset.start !== undefined) return Number(node.dataset.start) + (at > 0 ? node.textContent.length : 0);
      // The rows themselves: before their at-th row, or after the last.
      const row = node.childNodes[at];
      if (row) return Number(row.dataset.start);
      const last = node.lastChild;
      return last ? Number(last.dataset.start) + last.textContent.length : this.text.length;
    };
    const start = offset(range.startContainer, range.startOffset);
    const end = offset(range.endContainer, range.endOffset);
    return [Math.min(start, end), Math.max(start, end)];
  }

  copy(event, cut) {
    const range = this.selection();
    if (!range) return;
    event.preventDefault();
    event.clipboardData.setData('text/plain', this.text.slice(range[0], range[1]));
    if (cut) this.replaceSelection('');
  }

  replaceSelection(inserted) {
    const range = this.selection() || [this.text.length, this.text.length];
    this.replace(range[0], range[1], inserted, false);
  }

  // text[start .. end) becomes `inserted`: one step of the page's undo, or
  // part of one while the person types.
  replace(start, end, inserted, typed) {
    this.allSelected = false;
    this.element.classList.remove('all');
    this.onEdit(this.text.slice(0, start) + inserted + this.text.slice(end), typed, start + inserted.length);
  }

  input(event) {
    event.preventDefault();
    const range = this.selection();
    if (!range) return;
    let [start, end] = range;
    const type = event.inputType;
    if (type === 'insertText' || type === 'insertReplacementText') {
      this.replace(start, end, event.data || (event.dataTransfer && event.dataTransfer.getData('text/plain')) || '', true);
    } else if (type === 'insertParagraph' || type === 'insertLineBreak') {
      this.replace(start, end, '\n', true);
    } else if (type.startsWith('delete')) {
      // A character, or a surrogate pair, before or after the caret.
      const pair = (at) => (at > 0 && at < this.text.length && (this.text.charCodeAt(at) & 0xFC00) === 0xDC00 ? 1 : 0);
      if (start === end && type.endsWith('Backward') && start > 0) start -= 1 + pair(start - 1);
      else if (start === end && type.endsWith('Forward') && end < this.text.length) end += 1 + pair(end + 1);
      if (start !== end) this.replace(start, end, '', true);
    }
  }

  key(event) {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'a') {
      event.preventDefault();
      window.getSelection().removeAllRanges();
      this.allSelected = true;
      this.element.classList.add('all');
    } else if (this.allSelected && (event.key === 'Backspace' || event.key === 'Delete')) {
      event.preventDefault();
      this.replaceSelection('');
    } else if (this.allSelected && /^(Arrow|Page|Home|End)/.test(event.key)) {
      this.allSelected = false;
      this.element.classList.remove('all');
    }
  }
}

class TextView {
  // onEdit(text): the person changed the text in the large view; the page
  // records it as one step and shows it.
  constructor(host, onEdit) {
    this.area = document.createElement('textarea');
    this.area.id = 'Text';
    this.area.spellcheck = false;
    this.area.setAttribute('aria-label', 'Texte');
    host.appendChild(this.area);
    this.large = new LargeView(host, onEdit);
    // A paste that makes the text too long for the text area goes straight
    // to the large view, never through the text area's own layout.
    this.area.addEventListener('paste', (event) => {
      const pasted = event.clipboardData.getData('text/plain').replace(/\r\n?/g, '\n');
      const { selectionStart: start, selectionEnd: end, value } = this.area;
      if (value.length - (end - start) + pasted.length <= EditLimit) return;
      event.preventDefault();
      onEdit(value.slice(0, start) + pasted + value.slice(end), false, start + pasted.length);
    });
    this.large.element.hidden = true;
  }

  get text() { return this.large.element.hidden ? this.area.value : this.large.text; }
  get isLarge() { return !this.large.element.hidden; }

  set text(value) {
    const large = value.length > EditLimit;
    if (large) {
      this.area.value = '';
      this.area.hidden = true;
      this.large.element.hidden = false;
      this.large.setText(value);
    } else {
      this.large.setText('');
      this.large.element.hidden = true;
      this.area.hidden = false;
      this.area.value = value;
    }
  }

  focus() { (this.isLarge ? this.large.element : this.area).focus(); }

  // After an edit in the large view: the caret where it ended, in whichever
  // view now holds the text.
  caret(offset) {
    if (this.isLarge) {
      this.large.caret(offset);
    } else {
      this.area.focus();
      this.area.setSelectionRange(offset, offset);
    }
  }
}
