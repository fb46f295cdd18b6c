// Makes Standard MIDI Files smaller without changing how they sound: the velkor library built
// to WebAssembly, for Node and for browsers (a page or a Web Worker). Bytes in, bytes out; no
// file is read, nothing is fetched.
import createVelkorModule from './wasm/velkor_wasm.mjs';

const wasm = await createVelkorModule();

// The library's result codes (velkor.h).
export const errorCodes = Object.freeze({
  OK: 0,
  UNREADABLE: -1,
  NOT_MIDI: -2,
  UNWRITABLE: -3,
  DIFFERS: -4,
  NO_MEMORY: -5,
  BAD_ARGUMENT: -6,
});
const codeNames = Object.fromEntries(Object.entries(errorCodes).map(([name, code]) => [code, name]));

// The WebAssembly memory holds the source, the result and the conversion's buffers at once, and
// grows to 2 GiB at most: a larger source is refused before any of it is copied.
export const defaultMaxInputBytes = 256 * 1024 * 1024;

let language = 'en';

// "ja" or "en": the language of the messages of errors thrown from now on.
export function setLanguage(name) {
  if (name !== 'ja' && name !== 'en') throw new TypeError(`no messages in language ${name}: "ja" or "en"`);
  language = name;
}

function text(pointer) {
  return pointer === 0 ? null : wasm.UTF8ToString(pointer);
}

// A C string in the module's memory for the length of fn.
function withCString(value, fn) {
  const bytes = new TextEncoder().encode(value);
  const pointer = wasm._malloc(bytes.length + 1);
  if (pointer === 0) throw errorOf(errorCodes.NO_MEMORY, '', language);
  try {
    wasm.HEAPU8.set(bytes, pointer);
    wasm.HEAPU8[pointer + bytes.length] = 0;
    return fn(pointer);
  } finally {
    wasm._free(pointer);
  }
}

// The library's messages, read once, so that telling a failure needs no memory of the module.
const unknownCode = 1;
const messages = Object.fromEntries(['en', 'ja'].map((lang) => [lang, new Map(
  [...Object.values(errorCodes), unknownCode].map((code) =>
    [code, withCString(lang, (name) => text(wasm._velkor_error_message(code, name)))]))]));

function messageOf(code, lang) {
  const table = messages[lang] ?? messages.en;
  return table.get(code) ?? table.get(unknownCode);
}

// Thrown for every failure: code is the library's result code (errorCodes), codeName its
// name, message the library's text in the language set (setLanguage or the language option)
// with the detail, in English, after it in brackets: where the check found the result to
// differ (also .difference), why it could not read a file, or what the limit is. place, when
// the check tells one, is where that is: .track (the track chunk from 0) and .tick.
export class VelkorError extends Error {
  constructor(code, detail = '', lang = language, place = {}) {
    const message = messageOf(code, lang);
    super(detail === '' ? message : `${message} (${detail})`);
    this.name = 'VelkorError';
    this.code = code;
    this.codeName = codeNames[code] ?? 'UNKNOWN';
    if (detail !== '') this.detail = detail;
    if (code === errorCodes.DIFFERS && detail !== '') this.difference = detail;
    Object.assign(this, place);
  }
}

function errorOf(code, detail, lang, place = {}) {
  return new VelkorError(code, detail, lang, place);
}

// Where the fields of the library's records lie in the module's memory (web_layout.cpp).
const layout = (() => {
  const names = ['optionsSize', 'optionsRules', 'optionsPreset', 'optionsVerify', 'bufferSize',
    'bufferData', 'bufferLength', 'reportSize', 'reportBefore', 'reportAfter', 'reportKindCount',
    'reportKinds', 'savingSize', 'savingBytes', 'savingEvents', 'reportDifference',
    'differenceSize', 'reportDifferenceTrack', 'reportDifferenceTick'];
  const at = wasm._velkor_web_layout() >>> 2;
  return Object.fromEntries(names.map((name, i) => [name, wasm.HEAPU32[at + i]]));
})();

const savingKinds = [];
for (let kind = 0; ; ++kind) {
  const name = text(wasm._velkor_saving_name(kind));
  if (name === null) break;
  savingKinds.push(name);
}

const classNames = { 1: 'sound-keeping', 2: 'removing' };

function ruleBit(key) {
  return withCString(key, (name) => wasm._velkor_rule_bit(name)) >>> 0;
}

// Every rule, in the order of the settings file: its key (as in velkor.ini and --on), its class
// and one line saying what it does.
export const rules = Object.freeze((() => {
  const list = [];
  for (let index = 0; ; ++index) {
    const key = text(wasm._velkor_rule_name(index));
    if (key === null) break;
    const [ruleClass, description] = withCString(key, (name) => [
      classNames[wasm._velkor_rule_class(name)],
      text(wasm._velkor_rule_description(name)),
    ]);
    list.push(Object.freeze({ key, class: ruleClass, description, bit: ruleBit(key) }));
  }
  return list;
})());

const ruleBits = new Map(rules.map((rule) => [rule.key, rule.bit]));

// The keys of the rules of each class.
export const ruleClasses = Object.freeze(Object.fromEntries(Object.values(classNames).map(
  (name) => [name, Object.freeze(rules.filter((rule) => rule.class === name).map((rule) => rule.key))])));

const presetNumbers = { default: 0, best: 1 };

// The rules each preset applies: "default" those a conversion with no options applies (those
// of the command line with no settings file), "best" every rule that keeps the sound.
export const presets = Object.freeze(Object.fromEntries(Object.entries(presetNumbers).map(([name, number]) => {
  const bits = wasm._velkor_preset_rules(number) >>> 0;
  return [name, Object.freeze(rules.filter((rule) => (bits & rule.bit) !== 0).map((rule) => rule.key))];
})));

export const version = text(wasm._velkor_version());

// The records a call hands the library, made once: calls on one instance of the module run
// one at a time (a Web Worker has an instance of its own).
const records = {
  options: wasm._malloc(layout.optionsSize),
  buffer: wasm._malloc(layout.bufferSize),
  report: wasm._malloc(layout.reportSize),
};
if (Object.values(records).includes(0)) throw errorOf(errorCodes.NO_MEMORY, '', language);

// Fills the velkor_options record with options.
function fillOptions(options, lang) {
  let bits = 0;
  let preset = options.preset ?? 'default';
  const chosen = options.rules ?? 'default';
  if (typeof chosen === 'string') {
    if (options.preset !== undefined && options.preset !== chosen)
      throw errorOf(errorCodes.BAD_ARGUMENT, `rules "${chosen}" and preset "${options.preset}" disagree`, lang);
    preset = chosen;
  } else if (Array.isArray(chosen)) {
    for (const key of chosen) {
      const bit = ruleBits.get(key) ?? 0;
      if (bit === 0) throw errorOf(errorCodes.BAD_ARGUMENT, `no rule is named ${key}`, lang);
      bits |= bit;
    }
  } else {
    throw errorOf(errorCodes.BAD_ARGUMENT, 'rules is a list of rule keys, "best" or "default"', lang);
  }
  if (!Object.hasOwn(presetNumbers, preset))
    throw errorOf(errorCodes.BAD_ARGUMENT, `no preset is named ${preset}`, lang);
  const record = records.options;
  wasm.HEAPU32[(record + layout.optionsRules) >>> 2] = bits;
  wasm.HEAPU32[(record + layout.optionsPreset) >>> 2] = presetNumbers[preset];
  wasm.HEAP32[(record + layout.optionsVerify) >>> 2] = options.verify ? 1 : 0;
}

function asBytes(value, what, lang) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  throw errorOf(errorCodes.BAD_ARGUMENT, `${what} is not bytes (a Uint8Array or an ArrayBuffer)`, lang);
}

function int64At(pointer) {
  return Number(wasm.HEAP32[(pointer + 4) >>> 2]) * 2 ** 32 + wasm.HEAPU32[pointer >>> 2];
}

function readReport(ruleKeys) {
  const pointer = records.report;
  const count = wasm.HEAP32[(pointer + layout.reportKindCount) >>> 2];
  const perRule = {};
  const events = {};
  for (let kind = 0; kind < count && kind < savingKinds.length; ++kind) {
    const at = pointer + layout.reportKinds + kind * layout.savingSize;
    perRule[savingKinds[kind]] = int64At(at + layout.savingBytes);
    events[savingKinds[kind]] = int64At(at + layout.savingEvents);
  }
  const report = {
    before: int64At(pointer + layout.reportBefore),
    after: int64At(pointer + layout.reportAfter),
    perRule,
    events,
  };
  // What the removing rules that were on took away: events by rule.
  const removed = {};
  for (const key of ruleKeys) {
    if (ruleClasses.removing.includes(key) && events[key] > 0) removed[key] = events[key];
  }
  if (Object.keys(removed).length > 0) report.removed = removed;
  return report;
}

function reportedDifference() {
  return wasm.UTF8ToString(records.report + layout.reportDifference, layout.differenceSize);
}

// Where the check found the difference, or the damage: { track, tick }, each only when the
// library gives it (-1 is none).
function reportedPlace() {
  const track = wasm.HEAP32[(records.report + layout.reportDifferenceTrack) >>> 2];
  const tick = int64At(records.report + layout.reportDifferenceTick);
  return { ...(track >= 0 && { track }), ...(tick >= 0 && { tick }) };
}

// The rule keys a conversion with the options record applies.
function rulesInForce() {
  const record = records.options;
  const bits = wasm.HEAPU32[(record + layout.optionsRules) >>> 2] |
    wasm._velkor_preset_rules(wasm.HEAPU32[(record + layout.optionsPreset) >>> 2]);
  return rules.filter((rule) => (bits & rule.bit) !== 0).map((rule) => rule.key);
}

// Copies bytes into the module's memory for the length of fn(pointer).
function withBytes(bytes, lang, fn) {
  const pointer = wasm._malloc(Math.max(bytes.length, 1));
  if (pointer === 0) throw errorOf(errorCodes.NO_MEMORY, `${bytes.length} bytes`, lang);
  try {
    wasm.HEAPU8.set(bytes, pointer);
    return fn(pointer);
  } finally {
    wasm._free(pointer);
  }
}

function checkSize(bytes, limit, lang) {
  if (bytes.length > limit)
    throw errorOf(errorCodes.NO_MEMORY, `the file is ${bytes.length} bytes, more than the limit of ${limit} bytes`, lang);
}

// Converts the bytes of a MIDI file. options.rules: a list of rule keys (those of `rules`) to
// switch on besides the default ones, or "best" or "default" (the presets); options.verify:
// check that the result is the same music before giving it; options.maxInputBytes: the
// largest source taken (defaultMaxInputBytes); options.language: "ja" or "en" for an error.
// Gives { data, report }: the result's bytes and what each kind of saving brought.
export function shrink(bytes, options = {}) {
  const lang = options.language ?? language;
  const source = asBytes(bytes, 'the source', lang);
  checkSize(source, options.maxInputBytes ?? defaultMaxInputBytes, lang);
  fillOptions(options, lang);
  const { buffer, report } = records;
  const code = withBytes(source, lang, (pointer) =>
    wasm._velkor_convert(pointer, source.length, records.options, buffer, report));
  if (code !== errorCodes.OK) throw errorOf(code, reportedDifference(), lang, reportedPlace());
  const data = wasm.HEAPU32[(buffer + layout.bufferData) >>> 2];
  const size = wasm.HEAPU32[(buffer + layout.bufferLength) >>> 2];
  const result = wasm.HEAPU8.slice(data, data + size);
  wasm._velkor_buffer_free(buffer);
  return { data: result, report: readReport(rulesInForce()) };
}

// Whether two files are the same music. With no rules, as `velkor compare` tells it of files
// made by anyone: every encoding that plays alike is the same music. With options.rules (as for
// shrink), the check that verify makes: result must be what a conversion of source with those
// rules may give. Gives { same: true } or { same: false, difference: "track 1, tick 480: ...",
// track: 1, tick: 480 } (track and tick where the difference has them); throws VelkorError
// (UNREADABLE, with the reason as detail, and track and tick) when a file cannot be read as MIDI.
export function compare(source, result, options = {}) {
  const lang = options.language ?? language;
  const a = asBytes(source, 'the source', lang);
  const b = asBytes(result, 'the result', lang);
  const limit = options.maxInputBytes ?? defaultMaxInputBytes;
  checkSize(a, limit, lang);
  checkSize(b, limit, lang);
  const made = options.rules !== undefined || options.preset !== undefined;
  if (made) fillOptions(options, lang);
  const code = withBytes(a, lang, (pa) => withBytes(b, lang, (pb) => made
    ? wasm._velkor_compare(pa, a.length, pb, b.length, records.options, records.report)
    : wasm._velkor_compare_music(pa, a.length, pb, b.length, records.report)));
  if (code === errorCodes.OK) return { same: true };
  if (code === errorCodes.DIFFERS)
    return { same: false, difference: reportedDifference(), ...reportedPlace() };
  throw errorOf(code, reportedDifference(), lang, reportedPlace());
}
