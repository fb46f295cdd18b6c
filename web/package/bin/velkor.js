#!/usr/bin/env node
// velkor for users without a native build: the command line's basic options over the package.
// Results replace their sources (kept as song.mi_), or go to -o FILE or DIR or to standard
// output; a result that is not smaller leaves its source as it was.
import fs from 'node:fs';
import path from 'node:path';

import { VelkorError, rules, setLanguage, shrink, version } from '../index.js';

const program = 'velkor';
const usageHint = `Try '${program} --help' for more information.\n`;
const exitUsage = 2;

function help() {
  const listed = (ruleClass) => rules.filter((rule) => rule.class === ruleClass)
    .map((rule) => `  ${rule.key.padEnd(11)} ${rule.description}\n`).join('');
  return `Usage: ${program} [OPTION]... FILE...
Make Standard MIDI Files smaller without changing how they sound.

Without -o or -c the result replaces the source, which is kept as a backup
(song.mid -> song.mi_). A result that is not smaller than its source leaves
the source as it was. "-" reads standard input and writes the result to
standard output.

  -o, --output=FILE     write the result to FILE; a directory when several
                          files are converted; "-o -" is standard output
  -c, --stdout          write the result to standard output (messages stay
                          on standard error)
      --on=RULES        switch rules on for this run (comma-separated)
      --off=RULES       switch rules off for this run
      --all             switch every rule on for this run (dellyrics only
                          when named), removing rules too
      --best            switch on every rule that keeps the sound: the
                          smallest file that plays exactly as the source
  -y, --yes             replace a file that is in the way
  -n, --no              never replace a file that is in the way (the default)
      --verify          check that each result is the same music before
                          placing it
  -q, --quiet           print only errors
  -h, --help            display this help and exit
  -V, --version         output version information and exit

Rules that keep the sound (the result plays exactly as the source):
${listed('sound-keeping')}Rules that remove something on purpose, and change nothing else:
${listed('removing')}
Exit status: 0 when every file was converted (or left as it was because
nothing was to gain), 1 when any was not, 2 for a usage error.
`;
}

class UsageError extends Error {}

// The command line as options and files, in the GNU manner: long options with = or a separate
// value, bundled short ones, -- ending the options.
function parse(args) {
  const line = { files: [], on: new Set(), off: new Set(), all: false, best: false, verify: false,
    quiet: false, stdout: false, output: null, replace: false, help: false, version: false };
  const takesValue = { '--output': 'output', '-o': 'output', '--on': 'on', '--off': 'off' };
  const flags = { '--all': 'all', '--best': 'best', '--verify': 'verify', '--quiet': 'quiet',
    '-q': 'quiet', '--stdout': 'stdout', '-c': 'stdout', '--yes': 'yes', '-y': 'yes', '--no': 'no',
    '-n': 'no', '--help': 'help', '-h': 'help', '--version': 'version', '-V': 'version' };
  const set = (name, value) => {
    if (name === 'output') line.output = value;
    else if (name === 'on' || name === 'off') {
      for (const key of value.split(',').filter((k) => k !== '')) {
        if (!rules.some((rule) => rule.key === key))
          throw new UsageError(`unknown rule '${key}' (rules: ${rules.map((rule) => rule.key).join(', ')})`);
        line[name].add(key);
        line[name === 'on' ? 'off' : 'on'].delete(key);
      }
    } else if (name === 'yes' || name === 'no') line.replace = name === 'yes';
    else line[name] = true;
  };
  for (let i = 0; i < args.length; ++i) {
    const arg = args[i];
    if (arg === '--') {
      line.files.push(...args.slice(i + 1));
      break;
    }
    if (arg.startsWith('--')) {
      const equals = arg.indexOf('=');
      const name = equals < 0 ? arg : arg.slice(0, equals);
      if (takesValue[name]) {
        const value = equals >= 0 ? arg.slice(equals + 1) : args[++i];
        if (value === undefined) throw new UsageError(`option '${name}' requires an argument`);
        set(takesValue[name], value);
      } else if (flags[name] && equals < 0) {
        set(flags[name]);
      } else {
        throw new UsageError(`unrecognized option '${arg}'`);
      }
    } else if (arg.startsWith('-') && arg !== '-') {
      for (let j = 1; j < arg.length; ++j) {
        const option = `-${arg[j]}`;
        if (takesValue[option]) {
          const value = j + 1 < arg.length ? arg.slice(j + 1) : args[++i];
          if (value === undefined) throw new UsageError(`option requires an argument -- '${arg[j]}'`);
          set(takesValue[option], value);
          break;
        }
        if (!flags[option]) throw new UsageError(`invalid option -- '${arg[j]}'`);
        set(flags[option]);
      }
    } else {
      line.files.push(arg);
    }
  }
  return line;
}

function rulesOf(line) {
  const on = new Set(line.on);
  if (line.all) for (const rule of rules) if (rule.key !== 'dellyrics') on.add(rule.key);
  if (line.best) for (const rule of rules) if (rule.class === 'sound-keeping') on.add(rule.key);
  for (const key of line.off) on.delete(key);
  return [...on];
}

// "-21.8%", worked out in whole numbers as the native program does.
function sizeChange(before, after) {
  if (before <= 0) return '0.0%';
  const difference = after - before;
  const tenths = Math.floor((Math.abs(difference) * 1000 + Math.floor(before / 2)) / before);
  const sign = tenths === 0 ? '' : difference < 0 ? '-' : '+';
  return `${sign}${Math.floor(tenths / 10)}.${tenths % 10}%`;
}

function backupName(file) {
  const extension = path.extname(file);
  return extension.length >= 2 ? `${file.slice(0, -1)}_` : `${file}_`;
}

// Writes bytes under target through a partial file beside it, put on the disk and renamed into
// place: target holds either what it held or all of the new bytes.
// mode: the permissions of the file it replaces, if any.
function writeSafely(target, bytes, mode) {
  const partial = path.join(path.dirname(target), `.velkor-${process.pid}-${path.basename(target)}`);
  const descriptor = fs.openSync(partial, 'wx', 0o666);
  try {
    try {
      fs.writeSync(descriptor, bytes);
      if (mode !== undefined) fs.fchmodSync(descriptor, mode & 0o7777);
      fs.fsyncSync(descriptor);
    } finally {
      fs.closeSync(descriptor);
    }
    fs.renameSync(partial, target);
  } catch (error) {
    fs.rmSync(partial, { force: true });
    throw error;
  }
}

function readStandardInput() {
  const chunks = [];
  const buffer = Buffer.alloc(1 << 16);
  for (;;) {
    let read;
    try {
      read = fs.readSync(0, buffer, 0, buffer.length, null);
    } catch (error) {
      if (error.code === 'EAGAIN') continue;
      if (error.code === 'EOF') break;
      throw error;
    }
    if (read === 0) break;
    chunks.push(Buffer.from(buffer.subarray(0, read)));
  }
  return Buffer.concat(chunks);
}

function main(args) {
  setLanguage(/^ja/.test(process.env.LC_ALL || process.env.LC_MESSAGES || process.env.LANG || '') ? 'ja' : 'en');
  const line = parse(args);
  if (line.help) {
    process.stdout.write(help());
    return 0;
  }
  if (line.version) {
    process.stdout.write(`${program} (Velkor) ${version}\n`);
    return 0;
  }
  if (line.files.length === 0) throw new UsageError('no file named');
  const toStandardOutput = line.stdout || line.output === '-' || (line.files.length === 1 && line.files[0] === '-');
  if (toStandardOutput && line.files.length > 1) throw new UsageError('standard output takes the result of one file only');
  let intoFolder = false;
  if (line.output !== null && line.output !== '-') {
    intoFolder = line.files.length > 1 || (fs.existsSync(line.output) && fs.statSync(line.output).isDirectory());
    if (line.files.length > 1 && !intoFolder) throw new UsageError(`${line.output} is not a directory`);
  }
  // Messages go to standard error while standard output carries a result.
  const say = (text) => (toStandardOutput ? process.stderr : process.stdout).write(text);
  const fail = (file, text) => process.stderr.write(`${program}: ${file}: ${text}\n`);
  const options = { rules: rulesOf(line), verify: line.verify };
  const totals = { files: 0, converted: 0, before: 0, after: 0 };
  let status = 0;
  for (const file of line.files) {
    ++totals.files;
    let source;
    try {
      source = file === '-' ? readStandardInput() : fs.readFileSync(file);
    } catch (error) {
      fail(file, error.code === 'ENOENT' ? 'No MIDI file was found' : `cannot be read: ${error.message}`);
      status = 1;
      continue;
    }
    let result;
    try {
      result = shrink(source, options);
    } catch (error) {
      if (!(error instanceof VelkorError)) throw error;
      fail(file, error.message);
      status = 1;
      continue;
    }
    const smaller = result.data.length < source.length;
    const bytes = smaller ? result.data : source;
    try {
      if (toStandardOutput) {
        fs.writeSync(1, bytes);
      } else if (line.output !== null) {
        const target = intoFolder ? path.join(line.output, path.basename(file)) : line.output;
        if (fs.existsSync(target) && !line.replace) {
          fail(file, `not replacing ${path.resolve(target)} (-y replaces it); skipped`);
          status = 1;
          continue;
        }
        writeSafely(target, bytes, fs.existsSync(target) ? fs.statSync(target).mode : undefined);
      } else if (smaller) {
        const backup = backupName(file);
        if (fs.existsSync(backup) && !line.replace) {
          fail(file, `not replacing ${path.resolve(backup)} (-y replaces it); skipped`);
          status = 1;
          continue;
        }
        // The source is kept whole under the backup's name before the result takes its place.
        fs.copyFileSync(file, backup);
        writeSafely(file, bytes, fs.statSync(file).mode);
      }
    } catch (error) {
      fail(file, `The result cannot be written. (${error.message})`);
      status = 1;
      continue;
    }
    ++totals.converted;
    totals.before += source.length;
    totals.after += bytes.length;
    if (!line.quiet) {
      say(smaller ? `${file}: ${source.length} -> ${bytes.length} bytes (${sizeChange(source.length, bytes.length)})\n`
        : `${file}: unchanged (${source.length} bytes)\n`);
    }
  }
  if (!line.quiet && totals.files >= 2) {
    say(`${totals.files} files: ${totals.before} -> ${totals.after} bytes (${sizeChange(totals.before, totals.after)}); ${totals.files - totals.converted} not converted\n`);
  }
  return status;
}

try {
  process.exitCode = main(process.argv.slice(2));
} catch (error) {
  if (!(error instanceof UsageError)) throw error;
  process.stderr.write(`${program}: ${error.message}\n${usageHint}`);
  process.exitCode = exitUsage;
}
