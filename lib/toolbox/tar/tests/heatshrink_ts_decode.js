// SPDX-License-Identifier: Apache-2.0
// Decodes a compressed tar file (7-byte header "HSDS", version, window and lookahead bits, then the
// heatshrink stream) with the independent decoder of the npm package heatshrink-ts.
//   node heatshrink_ts_decode.js <npm prefix> <input.ths> <output.tar>
'use strict';
const fs = require('fs');
const path = require('path');

const [prefix, input, output] = process.argv.slice(2);
const { HeatshrinkDecoder } = require(path.join(prefix, 'node_modules', 'heatshrink-ts'));

const data = fs.readFileSync(input);
if (data.length < 7 || data.toString('latin1', 0, 4) !== 'HSDS') {
  console.error('not a compressed tar file');
  process.exit(2);
}
const windowBits = data[5];
const lookaheadBits = data[6];
const decoder = new HeatshrinkDecoder(windowBits, lookaheadBits, 256);
const pieces = [];
for (let offset = 7; offset < data.length; offset += 4096) {
  const end = Math.min(offset + 4096, data.length);
  decoder.process(new Uint8Array(data.buffer, data.byteOffset + offset, end - offset));
  pieces.push(Buffer.from(decoder.getOutput()));
}
fs.writeFileSync(output, Buffer.concat(pieces));
