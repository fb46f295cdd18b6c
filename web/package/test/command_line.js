// The native command line, which the package's results are held to: run on a copy of a file in
// a folder of its own, with no settings file, as a user with no velkor.ini runs it.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const realFolder = '/usr/share/games/openttd/baseset/openmsx';

// The real MIDI files of Debian's openttd-openmsx, read into memory.
export function realFiles() {
  return fs.readdirSync(realFolder).filter((name) => name.endsWith('.mid')).sort()
    .map((name) => ({ name, bytes: fs.readFileSync(path.join(realFolder, name)) }));
}

export function velkorProgram() {
  const program = process.env.VELKOR_PROGRAM ?? new URL('../../../build/cli/velkor', import.meta.url).pathname;
  if (!fs.existsSync(program)) throw new Error(`no native velkor at ${program}: build it, or set VELKOR_PROGRAM`);
  return program;
}

export function scratchFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'velkor-package-test-'));
}

// What `velkor -q -c OPTIONS song.mid` writes, and its exit status and messages.
export function commandResult(bytes, options = [], name = 'song.mid') {
  const home = scratchFolder();
  try {
    fs.writeFileSync(path.join(home, name), bytes);
    const run = spawnSync(velkorProgram(), [...options, '-q', '-c', name], {
      cwd: home,
      env: { PATH: process.env.PATH, XDG_CONFIG_HOME: home, TMPDIR: home, LANG: 'C' },
      maxBuffer: 1 << 30,
    });
    return { status: run.status, out: new Uint8Array(run.stdout), err: run.stderr.toString() };
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}

// What `velkor compare first.mid second.mid` says, and its exit status.
export function commandCompare(first, second) {
  const home = scratchFolder();
  try {
    fs.writeFileSync(path.join(home, 'first.mid'), first);
    fs.writeFileSync(path.join(home, 'second.mid'), second);
    const run = spawnSync(velkorProgram(), ['compare', 'first.mid', 'second.mid'], {
      cwd: home,
      env: { PATH: process.env.PATH, XDG_CONFIG_HOME: home, TMPDIR: home, LANG: 'C' },
    });
    return { status: run.status, out: run.stdout.toString(), err: run.stderr.toString() };
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}
