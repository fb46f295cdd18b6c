import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { VelkorError, compare, defaultMaxInputBytes, errorCodes, setLanguage, shrink } from '../index.js';
import { commandResult, realFiles } from './command_line.js';

const source = realFiles()[0].bytes;

function thrown(fn) {
  try {
    fn();
  } catch (error) {
    return error;
  }
  assert.fail('nothing was thrown');
}

describe('bad input', () => {
  test('a file that is not MIDI gives the library\'s code and message, as the command line refuses it', () => {
    for (const bytes of [new Uint8Array(0), new TextEncoder().encode('hello, world\n'), new Uint8Array(4096).fill(0x4d)]) {
      const error = thrown(() => shrink(bytes));
      assert.ok(error instanceof VelkorError && error instanceof Error);
      assert.equal(error.code, errorCodes.NOT_MIDI);
      assert.equal(error.codeName, 'NOT_MIDI');
      assert.equal(error.message, 'The MIDI file is not valid.');
      const command = commandResult(bytes);
      assert.equal(command.status, 1);
      assert.match(command.err, /is not valid/);
    }
  });

  test('a file cut short is taken as far as it goes, as the command line takes it', () => {
    for (const length of [3, 4, 13, 14, 20, 22, 100, 1000, source.length - 1]) {
      const cut = source.subarray(0, length);
      const command = commandResult(cut);
      let data;
      try {
        data = shrink(cut).data;
      } catch (error) {
        assert.equal(command.status, 1, `${length} bytes: the command converted what the package refused`);
        assert.equal(error.code, errorCodes.NOT_MIDI);
        continue;
      }
      assert.equal(command.status, 0, `${length} bytes: ${command.err}`);
      assert.deepEqual(data.length < cut.length ? data : new Uint8Array(cut), command.out, `${length} bytes`);
    }
  });

  test('a file cut short cannot be checked, and the error says why', () => {
    const cut = source.subarray(0, source.length >> 1);
    assert.equal(shrink(cut).report.before, cut.length);
    const error = thrown(() => shrink(cut, { verify: true }));
    assert.equal(error.code, errorCodes.UNREADABLE);
    assert.match(error.detail, /cannot be read/);
    // Where the check stopped, as numbers, as the text has it.
    assert.ok(error.detail.startsWith(`track ${error.track}, tick ${error.tick}: `), error.detail);
    assert.equal(error.message, `The MIDI file cannot be read. (${error.detail})`);
    assert.equal(thrown(() => compare(cut, shrink(cut).data, { rules: 'default' })).detail, error.detail);
    const unread = thrown(() => compare(cut, source));
    assert.equal(unread.code, errorCodes.UNREADABLE);
    assert.match(unread.detail, /first file cannot be read/);
  });

  test('a file over the limit is refused before it is copied, and the limit is told', () => {
    const error = thrown(() => shrink(source, { maxInputBytes: 1000 }));
    assert.equal(error.code, errorCodes.NO_MEMORY);
    assert.equal(error.message, `There is not enough memory. (the file is ${source.length} bytes, more than the limit of 1000 bytes)`);
    assert.equal(shrink(source, { maxInputBytes: source.length }).report.before, source.length);
    assert.equal(thrown(() => compare(source, source, { maxInputBytes: 10 })).code, errorCodes.NO_MEMORY);
    assert.ok(defaultMaxInputBytes >= 64 * 1024 * 1024);
  });

  test('bad arguments are told', () => {
    for (const [options, detail] of [
      [{ rules: ['delcp', 'nope'] }, /no rule is named nope/],
      [{ rules: 'smallest' }, /no preset is named smallest/],
      [{ rules: 42 }, /rules is a list/],
    ]) {
      const error = thrown(() => shrink(source, options));
      assert.equal(error.code, errorCodes.BAD_ARGUMENT);
      assert.match(error.message, detail);
    }
    assert.equal(thrown(() => shrink('MThd')).code, errorCodes.BAD_ARGUMENT);
    assert.throws(() => setLanguage('fr'), TypeError);
  });

  test('messages come in Japanese when asked for', () => {
    const bytes = new TextEncoder().encode('not midi');
    assert.equal(thrown(() => shrink(bytes, { language: 'ja' })).message, 'MIDファイルが正しくありません。');
    setLanguage('ja');
    try {
      assert.equal(thrown(() => shrink(bytes)).message, 'MIDファイルが正しくありません。');
      assert.equal(thrown(() => shrink(bytes, { language: 'en' })).message, 'The MIDI file is not valid.');
    } finally {
      setLanguage('en');
    }
  });
});
