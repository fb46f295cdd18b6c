/** Makes Standard MIDI Files smaller without changing how they sound. */

/** The key of a rule, as in velkor.ini and the command line's --on ("delcp", "p", ...). */
export type RuleKey = string;

export type RuleClass = 'sound-keeping' | 'removing';

export interface Rule {
  readonly key: RuleKey;
  /** sound-keeping: the result plays exactly as the source; removing: deletes something on purpose. */
  readonly class: RuleClass;
  /** One line in English saying what the rule does. */
  readonly description: string;
  /** The rule's bit in the library's options (VELKOR_RULE_*). */
  readonly bit: number;
}

export type Language = 'en' | 'ja';

export interface ShrinkOptions {
  /** Rule keys to switch on besides the default ones, or a preset: "best" or "default" (the default). */
  rules?: readonly RuleKey[] | 'best' | 'default';
  /** A preset besides a list of rules. */
  preset?: 'best' | 'default';
  /** Check that the result is the same music before giving it; a result that is not throws DIFFERS. */
  verify?: boolean;
  /** The largest source taken, in bytes (defaultMaxInputBytes); a larger one throws NO_MEMORY. */
  maxInputBytes?: number;
  /** The language of the message of an error thrown (setLanguage's, by default). */
  language?: Language;
}

export interface Report {
  /** Size of the source, in bytes. */
  before: number;
  /** Size of the result, in bytes. */
  after: number;
  /**
   * Bytes saved by each kind of saving: the rules' keys, and running_status, delta_times and
   * tracks; negative for bytes added. They add up to before - after.
   */
  perRule: Record<string, number>;
  /** Events removed or rewritten, by the same kinds. */
  events: Record<string, number>;
  /** Events that the removing rules that were on took away, by rule; absent when none. */
  removed?: Record<RuleKey, number>;
}

export interface ShrinkResult {
  data: Uint8Array;
  report: Report;
}

/**
 * Where the check found two files to differ, or a file to be damaged: the track chunk counted
 * from 0, and the absolute tick in that track. Each is absent where it does not apply (a
 * difference of the whole file has neither, one of a whole track no tick).
 */
export interface DifferencePlace {
  track?: number;
  tick?: number;
}

export type CompareResult = { same: true } | ({ same: false; difference: string } & DifferencePlace);

export type ErrorCodeName = 'OK' | 'UNREADABLE' | 'NOT_MIDI' | 'UNWRITABLE' | 'DIFFERS' | 'NO_MEMORY' | 'BAD_ARGUMENT';

/** The library's result codes. */
export const errorCodes: Readonly<Record<ErrorCodeName, number>>;

/** Thrown for every failure, with the library's code and its message. */
export class VelkorError extends Error {
  readonly name: 'VelkorError';
  /** The library's result code (errorCodes). */
  readonly code: number;
  readonly codeName: ErrorCodeName | 'UNKNOWN';
  /** What the message adds in brackets, in English: a difference, why a file cannot be read, a limit. */
  readonly detail?: string;
  /** Where the check found the result to differ (code DIFFERS). */
  readonly difference?: string;
  /** The track of the difference, or of the damage that kept the check from reading a file. */
  readonly track?: number;
  /** The tick of the difference or the damage, in that track. */
  readonly tick?: number;
}

/** Converts the bytes of a MIDI file. */
export function shrink(bytes: Uint8Array | ArrayBuffer | ArrayBufferView, options?: ShrinkOptions): ShrinkResult;

/**
 * Whether two files are the same music: with no rules as `velkor compare` tells it of files made
 * by anyone; with rules (or a preset), whether result is what a conversion of source with them
 * may give, the check that verify makes.
 */
export function compare(
  source: Uint8Array | ArrayBuffer | ArrayBufferView,
  result: Uint8Array | ArrayBuffer | ArrayBufferView,
  options?: Pick<ShrinkOptions, 'rules' | 'preset' | 'maxInputBytes' | 'language'>,
): CompareResult;

/** Every rule, in the order of the settings file. */
export const rules: readonly Rule[];
/** The keys of the rules of each class. */
export const ruleClasses: Readonly<Record<RuleClass, readonly RuleKey[]>>;
/** The rules each preset applies: default (no options, as the command line with no settings file) and best. */
export const presets: Readonly<{ default: readonly RuleKey[]; best: readonly RuleKey[] }>;
/** The library's version, as "major.minor". */
export const version: string;
/** The largest source shrink and compare take unless told otherwise: 256 MiB. */
export const defaultMaxInputBytes: number;
/** Sets the language of the messages of errors thrown from now on. */
export function setLanguage(language: Language): void;
