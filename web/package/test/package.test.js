import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { commandResult, realFiles, scratchFolder } from './command_line.js';

const packageFolder = new URL('..', import.meta.url).pathname;
const bin = path.join(packageFolder, 'bin', 'velkor.js');
const files = realFiles();

function run(args, cwd, input) {
  const outcome = spawnSync(process.execPath, [bin, ...args], { cwd, input, env: { PATH: process.env.PATH, LANG: 'C' } });
  return { status: outcome.status, out: new Uint8Array(outcome.stdout), err: outcome.stderr.toString() };
}

describe('npx velkor', () => {
  test('writes what the native command line writes', () => {
    const home = scratchFolder();
    try {
      for (const file of files.slice(0, 6)) {
        fs.writeFileSync(path.join(home, file.name), file.bytes);
        for (const options of [[], ['--best'], ['--on=delcp,deltext', '--verify'], ['--all', '--off=p']]) {
          const ours = run([...options, '-q', '-c', file.name], home);
          assert.equal(ours.status, 0, ours.err);
          assert.deepEqual(ours.out, commandResult(file.bytes, options).out, `${file.name} ${options}`);
        }
      }
      // Standard input to standard output.
      assert.deepEqual(run(['-q', '-'], home, files[0].bytes).out, commandResult(files[0].bytes).out);
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  test('replaces a source in place and keeps it as the backup, and leaves a file in the way', () => {
    const home = scratchFolder();
    try {
      const song = path.join(home, 'song.mid');
      fs.writeFileSync(song, files[1].bytes);
      fs.chmodSync(song, 0o640);
      const first = run(['song.mid'], home);
      assert.equal(first.status, 0, first.err);
      assert.match(Buffer.from(first.out).toString(), /^song\.mid: \d+ -> \d+ bytes \(-\d+\.\d%\)\n$/);
      assert.deepEqual(new Uint8Array(fs.readFileSync(path.join(home, 'song.mi_'))), new Uint8Array(files[1].bytes));
      assert.deepEqual(new Uint8Array(fs.readFileSync(song)), commandResult(files[1].bytes).out);
      assert.equal(fs.statSync(song).mode & 0o777, 0o640);
      // A second run gains nothing: the source stays, and so does its backup.
      assert.match(Buffer.from(run(['song.mid'], home).out).toString(), /unchanged/);
      // -o onto a file that is there: only with -y.
      fs.writeFileSync(path.join(home, 'taken.mid'), 'mine');
      const refused = run(['-o', 'taken.mid', 'song.mi_'], home);
      assert.equal(refused.status, 1);
      assert.match(refused.err, /not replacing .*taken\.mid/);
      assert.equal(fs.readFileSync(path.join(home, 'taken.mid'), 'utf8'), 'mine');
      assert.equal(run(['-y', '-o', 'taken.mid', 'song.mi_'], home).status, 0);
      assert.deepEqual(new Uint8Array(fs.readFileSync(path.join(home, 'taken.mid'))), commandResult(files[1].bytes).out);
      assert.deepEqual(fs.readdirSync(home).sort(), ['song.mi_', 'song.mid', 'taken.mid']);
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });

  test('tells usage errors and bad files as the command line does', () => {
    const home = scratchFolder();
    try {
      fs.writeFileSync(path.join(home, 'text.mid'), 'not a MIDI file\n');
      fs.writeFileSync(path.join(home, 'good.mid'), files[0].bytes);
      for (const [args, status, message] of [
        [[], 2, /^velkor: no file named\nTry 'velkor --help' for more information\.\n$/],
        [['--bogus', 'good.mid'], 2, /^velkor: unrecognized option '--bogus'\n/],
        [['--on=bogus', 'good.mid'], 2, /^velkor: unknown rule 'bogus' \(rules: mac, delcp, /],
        [['-c', 'good.mid', 'good.mid'], 2, /standard output takes the result of one file only/],
        [['-c', 'text.mid'], 1, /^velkor: text\.mid: The MIDI file is not valid\.\n$/],
        [['-c', 'missing.mid'], 1, /^velkor: missing\.mid: No MIDI file was found\n$/],
      ]) {
        const outcome = run(args, home);
        assert.equal(outcome.status, status, args.join(' '));
        assert.match(outcome.err, message);
      }
      // A bad file among good ones: the rest are still converted.
      fs.mkdirSync(path.join(home, 'out'));
      const mixed = run(['-o', 'out', 'text.mid', 'good.mid'], home);
      assert.equal(mixed.status, 1);
      assert.deepEqual(fs.readdirSync(path.join(home, 'out')), ['good.mid']);
      assert.match(Buffer.from(mixed.out).toString(), /^2 files: .*; 1 not converted$/m);
      assert.match(Buffer.from(run(['--version'], home).out).toString(), /^velkor \(Velkor\) \d+\.\d+\n/);
      assert.match(Buffer.from(run(['--help'], home).out).toString(), /--best .*\n(.*\n)*  delcp +delete channel pressure/);
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});

test('npm pack makes a tarball that installs offline into a fresh folder and works there', () => {
  const home = scratchFolder();
  try {
    const npm = (args, cwd) => execFileSync('npm', args, { cwd, encoding: 'utf8', env: { ...process.env, npm_config_cache: path.join(home, 'cache') } });
    const packed = JSON.parse(npm(['pack', '--json', '--pack-destination', home], packageFolder))[0];
    const shipped = packed.files.map((file) => file.path).sort();
    assert.deepEqual(shipped, ['README.md', 'bin/velkor.js', 'index.d.ts', 'index.js', 'package.json', 'wasm/velkor_wasm.mjs']);
    const fresh = path.join(home, 'fresh');
    fs.mkdirSync(fresh);
    fs.writeFileSync(path.join(fresh, 'package.json'), JSON.stringify({ name: 'fresh', private: true, type: 'module' }));
    npm(['install', '--offline', '--no-audit', '--no-fund', path.join(home, packed.filename)], fresh);
    fs.writeFileSync(path.join(fresh, 'song.mid'), files[2].bytes);
    fs.writeFileSync(path.join(fresh, 'use.js'), `import fs from 'node:fs';
import { shrink } from 'velkor';
process.stdout.write(shrink(fs.readFileSync('song.mid'), { rules: 'best' }).data);
`);
    const used = execFileSync(process.execPath, ['use.js'], { cwd: fresh });
    assert.deepEqual(new Uint8Array(used), commandResult(files[2].bytes, ['--best']).out);
    const npx = execFileSync('npx', ['--offline', '--no-install', 'velkor', '-q', '-c', 'song.mid'], { cwd: fresh, env: { ...process.env, npm_config_cache: path.join(home, 'cache') } });
    assert.deepEqual(new Uint8Array(npx), commandResult(files[2].bytes).out);
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
});
