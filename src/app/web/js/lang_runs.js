// The conversion of the page's texts to Traditional characters for lang.js:
// runs of Chinese characters asked of the server (POST /api/convert, OpenCC
// with the field's own terms) in one request for a burst of writes, and kept
// in a cache; a run not there yet is written meanwhile from the runs it is
// made of, and checked soon after. The texts a person typed are kept as
// typed inside any text. The state is this module's; lang.js is told of
// each answer through onAnswers().
import { request } from './api.js';

// Runs of Chinese characters: what is converted, each run as a whole (the
// conversion reads phrases within a run; punctuation, digits and Latin
// letters stay as they are and part the runs).
const RUN = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u{20000}-\u{3134f}]+/gu;
const HAN = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff\u{20000}-\u{3134f}]/u;
// The server converts at most this many texts a request.
const MAX_BATCH = 5000;
// Names shorter than this are not kept elsewhere than their own element: a
// one-character name would keep that character unconverted in every text.
const KEEP_MIN = 2;

const cache = new Map();          // Simplified run -> Traditional run
const wanted = new Set();         // runs to ask the server for
const asked = new Set();          // runs asked for, the answer not yet in
const inFlight = new Set();       // the requests on their way
let flushQueued = false;
// Told after each request, true when it was answered (the runs are in the
// cache), false when the server could not be reached.
let answers = () => {};
export function onAnswers(fn) {
  answers = fn;
}

// Whether the last convert() wrote a run from its pieces.
export const wasGuessed = () => guessed;

// The pattern that keeps the texts kept so far and `more` as typed.
export function keptWith(more) {
  const extra = new Set(kept);
  for (const t of more) if (t && HAN.test(t)) extra.add(String(t));
  return keepPattern(extra);
}

// ------------------------------------------------------------ kept texts

const kept = new Set();
let keptRe = null;
const escapeRe = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Texts a person typed (names, categories …) that stay as typed wherever
// they stand in a text the page writes.
export function keep(...texts) {
  let added = false;
  for (const raw of texts) {
    const text = String(raw ?? '').trim();
    if ([...text].length < KEEP_MIN || !HAN.test(text) || kept.has(text)) continue;
    kept.add(text);
    added = true;
  }
  if (added) {
    keptRe = keepPattern(kept);
    whole.clear();
  }
}

// One pattern that splits a text around any of `texts`, longest first.
function keepPattern(texts) {
  if (!texts.size) return null;
  const sorted = [...texts].sort((a, b) => b.length - a.length).map(escapeRe);
  return new RegExp(`(${sorted.join('|')})`, 'u');
}

// ------------------------------------------------------------ conversion

// A run not in the cache, written meanwhile from the longest runs in it that
// are (农历庚午年 from 农历, 庚午, 年); null when some character is not.
const PIECE_MAX = 8;
function fromPieces(run) {
  const chars = [...run];
  let out = '';
  for (let i = 0; i < chars.length;) {
    let len = Math.min(PIECE_MAX, chars.length - i);
    for (; len > 0; len--) {
      const known = cache.get(len === 1 ? chars[i] : chars.slice(i, i + len).join(''));
      if (known !== undefined) {
        out += known;
        break;
      }
    }
    if (!len) return null;
    i += len;
  }
  return out;
}

// The Traditional form of `text` from the cache, or null when a run of it is
// not there yet (it is asked for). `re` splits out the texts kept as typed.
// With `guess`, a run not there yet that is made of runs that are is written
// from them meanwhile (`guessed` says so), and checked soon after: the
// conversion reads phrases, which seldom reach across the pieces.
let guessed = false;
const whole = new Map();  // text -> its conversion, every run of it answered (with the kept texts of now)
export function convert(text, re = keptRe, guess = true) {
  guessed = false;
  const done = re === keptRe ? whole.get(text) : undefined;
  if (done !== undefined) return done;
  if (!HAN.test(text)) return text;
  const parts = re ? text.split(re) : [text];
  let missing = false;
  let unknown = false;
  let out = '';
  for (let i = 0; i < parts.length; i++) {
    // With a capturing pattern the kept texts are the odd parts.
    if (i % 2) {
      out += parts[i];
      continue;
    }
    out += parts[i].replace(RUN, (run) => {
      const known = cache.get(run);
      if (known !== undefined) return known;
      const meanwhile = guess ? fromPieces(run) : null;
      if (meanwhile !== null) {
        // Checked soon after: the reader sees no Simplified text meanwhile.
        if (!asked.has(run) && !wanted.has(run)) toCheck.add(run);
        guessed = true;
        return meanwhile;
      }
      missing = true;
      if (!asked.has(run)) wanted.add(run);
      unknown = true;
      return run;
    });
  }
  if (missing) queueFlush();
  else if (guessed) queueCheck();
  else if (re === keptRe && whole.size < 20000) whole.set(text, out);
  return unknown ? null : out;
}

const toCheck = new Set();  // runs shown character by character, to be asked for
let checkTimer = 0;
const CHECK_AFTER_MS = 120;

function queueCheck() {
  if (!checkTimer) checkTimer = setTimeout(checkGuesses, CHECK_AFTER_MS);
}

function checkGuesses() {
  clearTimeout(checkTimer);
  checkTimer = 0;
  for (const run of toCheck) if (!cache.has(run) && !asked.has(run)) wanted.add(run);
  toCheck.clear();
  if (wanted.size) queueFlush();
}

function queueFlush() {
  if (flushQueued) return;
  flushQueued = true;
  queueMicrotask(flush);
}

// Asks the server for the runs wanted since the last request, in one request
// (a request does not wait for one still on its way), then shows what waited
// for them.
function flush() {
  flushQueued = false;
  if (!wanted.size) return;
  const runs = [...wanted].slice(0, MAX_BATCH);
  for (const run of runs) {
    wanted.delete(run);
    asked.add(run);
  }
  // Each character of them too, for the runs to come (see convert).
  for (const ch of new Set(runs.flatMap((run) => [...run]))) {
    if (runs.length >= MAX_BATCH) break;
    if (!cache.has(ch) && !asked.has(ch)) {
      runs.push(ch);
      asked.add(ch);
    }
  }
  const sent = request('POST', '/api/convert', { json: { to: 'zh-Hant', texts: runs } })
    .then((reply) => {
      runs.forEach((run, i) => cache.set(run, reply.texts[i]));
      return true;
    })
    .catch(() => false)  // unreachable: the texts stay as written until written again
    .then((answered) => {
      for (const run of runs) asked.delete(run);
      inFlight.delete(sent);
      if (!answered) wanted.clear();
      answers(answered);
    });
  inFlight.add(sent);
  if (wanted.size) queueFlush();
}

export async function settled() {
  if (toCheck.size) checkGuesses();
  while (inFlight.size || wanted.size || flushQueued) {
    if (wanted.size && !flushQueued) flush();
    if (flushQueued) await Promise.resolve();
    else if (inFlight.size) await Promise.all([...inFlight]);
  }
}

// ------------------------------------------------------------ typed input

const simplified = new Map();  // text typed -> its Simplified reading (a promise)

// A text typed in either script, read as Simplified (臺北 -> 台北); the text
// itself when the server cannot be asked.
export function toSimplified(text) {
  if (!HAN.test(text)) return Promise.resolve(text);
  if (!simplified.has(text)) {
    simplified.set(text, request('POST', '/api/convert', { json: { to: 'zh-Hans', texts: [text] } })
      .then((reply) => reply.texts[0])
      .catch(() => {
        simplified.delete(text);
        return text;
      }));
  }
  return simplified.get(text);
}
