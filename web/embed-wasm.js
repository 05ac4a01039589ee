'use strict';
// Writes a module's WebAssembly into a script, as base64: a browser takes
// no separate .wasm from file://, and the glue, given the bytes, fetches
// nothing (a data: URL would be a fetch the page's policy refuses).
//   node embed-wasm.js MODULE.wasm OUTPUT.js
const fs = require('fs');
const [input, output] = process.argv.slice(2);
const base64 = fs.readFileSync(input).toString('base64');
fs.writeFileSync(output, `var KorvanoteWasm = '${base64}';\n`);
