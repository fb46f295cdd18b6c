// What the npm package (the library as WebAssembly) costs in Node, every rule on: the .mid files
// of DIR converted from memory to memory (read beforehand), the best of REPEAT runs, and one
// call on a 1 KB file, the best mean of REPEAT rounds of many calls. Prints "name value" lines
// for scripts/bench.sh, as bench/python_bench.py does.
//
//     node bench/package_bench.mjs DIR ONE_KB_FILE REPEAT
import fs from 'node:fs';
import path from 'node:path';

import { shrink } from '../web/package/index.js';

const everyRule = ['mac', 'delcp', 'delkp', 'innoteoff', 'p', 'delmulti', 'deltext', 'useuex', 'delnoteoff'];

function bestSeconds(sources, repeat) {
  let best = Infinity;
  for (let run = 0; run < repeat; ++run) {
    const start = process.hrtime.bigint();
    for (const data of sources) shrink(data, { rules: everyRule });
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return best;
}

const [folder, small, repeatText] = process.argv.slice(2);
const repeat = Number(repeatText);
const sources = fs.readdirSync(folder).filter((name) => name.endsWith('.mid')).sort()
  .map((name) => fs.readFileSync(path.join(folder, name)));
// The module compiles its code on first use: one round before the timed ones.
bestSeconds(sources.slice(0, 50), 1);
console.log('files', sources.length);
console.log('memory_seconds', bestSeconds(sources, repeat).toFixed(6));
const calls = new Array(2000).fill(fs.readFileSync(small));
console.log('per_call_us', ((bestSeconds(calls, repeat) / calls.length) * 1e6).toFixed(3));
