// 界面语言: the page in Simplified (zh-Hans, the default) or in Traditional
// characters (zh-Hant). The rest of the page writes Simplified text as it
// always has; while Traditional is on, an observer on the whole document
// shows every text a person sees converted: text nodes, the attributes that
// are read (placeholder, title, aria-label, alt, a button's value) and the
// window's title. The conversion is the server's (POST /api/convert, OpenCC
// with the field's own terms), asked for in runs of Chinese characters,
// as the server converts them, and kept in a cache; the runs a burst of
// writes lacks go in one request. Each node keeps its own Simplified text, so
// switching back shows exactly what the page wrote, and a later write by the
// page (always Simplified) is converted again.
//
// Nothing a person typed is converted: an element marked translate="no"
// (names, notes, categories, places typed by hand) is passed over with all
// it holds, and its text is kept as typed wherever else it stands (a
// dialog's title, a status line, an aria-label). Inputs' values are never
// touched.
import { convert, keep, keptWith, onAnswers, settled, wasGuessed } from './lang_runs.js';

export { keep, toSimplified } from './lang_runs.js';

export const LANGS = ['zh-Hans', 'zh-Hant'];
export const DEFAULT_LANG = 'zh-Hans';

const ATTRS = ['placeholder', 'title', 'aria-label', 'alt', 'value'];
let lang = DEFAULT_LANG;
let observer = null;

const textOrig = new WeakMap();   // Text -> the page's own (Simplified) text
const textShown = new WeakMap();  // Text -> the text written here
const attrOrig = new WeakMap();   // Element -> Map(attribute -> { orig, shown })
const pending = new Map();        // Text node or [element, attribute] -> shown meanwhile (not Simplified)

// Shows what waited for the runs just answered; a server out of reach
// leaves them as written until they are written again.
onAnswers((answered) => {
  if (!answered) pending.clear();
  else if (lang === 'zh-Hant') showPending();
});

function showPending() {
  const items = [...pending.keys()];
  pending.clear();
  for (const item of items) {
    if (Array.isArray(item)) showAttr(item[0], item[1], true);
    else showText(item, true);
  }
}

// Resolves once every run asked for so far has its answer (and the texts
// waiting for them are shown).
export const allShown = () => settled();

// How many texts are shown as the page wrote them, waiting for their runs.
export const textsWaiting = () => [...pending.values()].filter((meanwhile) => !meanwhile).length;


// ------------------------------------------------------------ the document

// A text node in Traditional: its own text converted, remembered so that
// zh-Hans shows it again. `again`: the runs it waited for have come.
function showText(node, again = false) {
  let data = node.data;
  if (textOrig.has(node) && textShown.get(node) === data) {
    if (!again) return;  // written here
    data = textOrig.get(node);
  }
  const shown = convert(data);
  textOrig.set(node, data);
  if (shown === null || wasGuessed()) pending.set(node, shown !== null);
  if (shown === null) {
    textShown.delete(node);
    return;
  }
  textShown.set(node, shown);
  if (shown !== node.data) node.data = shown;
}

function restoreText(node) {
  const orig = textOrig.get(node);
  if (orig === undefined) return;
  if (textShown.get(node) === node.data && node.data !== orig) node.data = orig;
  textOrig.delete(node);
  textShown.delete(node);
}

const isButtonValue = (element) => element.localName === 'input' && (element.type === 'button' || element.type === 'submit');

function showAttr(element, name, again = false) {
  if (name === 'value' && !isButtonValue(element)) return;
  let value = element.getAttribute(name);
  let saved = attrOrig.get(element);
  const entry = saved?.get(name);
  if (value === null) {
    saved?.delete(name);
    return;
  }
  if (entry && entry.shown === value) {
    if (!again) return;  // written here
    value = entry.orig;
  }
  const shown = convert(value);
  if (!saved) attrOrig.set(element, (saved = new Map()));
  if (shown === null || wasGuessed()) pending.set([element, name], shown !== null);
  saved.set(name, { orig: value, shown });
  if (shown !== null && shown !== element.getAttribute(name)) element.setAttribute(name, shown);
}

function restoreAttrs(element) {
  const saved = attrOrig.get(element);
  if (!saved) return;
  for (const [name, { orig, shown }] of saved) {
    if (shown !== null && element.getAttribute(name) === shown && shown !== orig) element.setAttribute(name, orig);
  }
  attrOrig.delete(element);
}

// Elements whose content is no text for the reader, or the reader's own.
const SKIP = new Set(['SCRIPT', 'STYLE', 'TEXTAREA', 'style', 'script']);
const typedByHand = (element) => element.getAttribute('translate') === 'no';

// Whether a node lies inside an element passed over.
function passedOver(node) {
  const parent = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  if (!parent) return true;
  if (SKIP.has(parent.tagName)) return true;
  return parent.closest('[translate="no"]') !== null;
}

// The text nodes and elements with read attributes under `root` (itself
// included), into `texts` and `elements`; the texts typed by hand met on the
// way are kept.
function collect(root, texts, elements) {
  if (root.nodeType === Node.TEXT_NODE) {
    texts.push(root);
    return;
  }
  if (root.nodeType !== Node.ELEMENT_NODE || SKIP.has(root.tagName)) return;
  if (typedByHand(root)) {
    keep(root.textContent);
    return;
  }
  if (root.hasAttributes()) elements.push(root);
  for (let child = root.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === Node.TEXT_NODE) texts.push(child);
    else if (child.nodeType === Node.ELEMENT_NODE) collect(child, texts, elements);
  }
}

function showElementAttrs(element) {
  for (const name of ATTRS) if (element.hasAttribute(name)) showAttr(element, name);
}

// The observer's work: what the page wrote, shown in Traditional (or, in
// zh-Hans, a node converted earlier and put back shows its own text).
function onMutations(records) {
  const texts = [];
  const elements = [];
  const attrs = [];
  for (const r of records) {
    if (r.type === 'childList') {
      for (const node of r.addedNodes) {
        if (node.isConnected && !passedOver(node.nodeType === Node.ELEMENT_NODE ? node.parentElement || node : node)) collect(node, texts, elements);
        else if (node.nodeType === Node.ELEMENT_NODE && typedByHand(node)) keep(node.textContent);
      }
      // A text typed by hand written anew (a name changed in place).
      if (r.target.nodeType === Node.ELEMENT_NODE && r.target.closest('[translate="no"]')) keep(r.target.closest('[translate="no"]').textContent);
    } else if (r.type === 'characterData') {
      if (passedOver(r.target)) {
        if (r.target.parentElement?.closest('[translate="no"]')) keep(r.target.parentElement.closest('[translate="no"]').textContent);
      } else texts.push(r.target);
    } else if (r.type === 'attributes' && !passedOver(r.target)) {
      attrs.push([r.target, r.attributeName]);
    }
  }
  if (lang === 'zh-Hant') {
    for (const node of texts) showText(node);
    for (const element of elements) showElementAttrs(element);
    for (const [element, name] of attrs) showAttr(element, name);
  } else {
    for (const node of texts) restoreText(node);
    for (const element of elements) restoreAttrs(element);
  }
  // The records of the writes just made: nothing else ran meanwhile.
  observer.takeRecords();
}

// Shows what the page has written so far at once, not at the observer's
// turn: for a caller about to measure the layout, which would otherwise be
// laid out once in Simplified and again in Traditional.
export function showNow() {
  if (observer) onMutations(observer.takeRecords());
}

function observe() {
  if (observer) return;
  observer = new MutationObserver(onMutations);
  observer.observe(document.documentElement, {
    childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ATTRS,
  });
}

// The whole document's texts and read attributes.
function everything() {
  const texts = [];
  const elements = [];
  collect(document.documentElement, texts, elements);
  return { texts, elements };
}

// Marks an element as text a person typed: never converted, and its text
// kept as typed wherever else it stands.
export function typed(node) {
  node.setAttribute('translate', 'no');
  return node;
}

// ------------------------------------------------------------ switching

export const currentLang = () => lang;

// Shows the page in `next` ('zh-Hans' or 'zh-Hant') at once: what the page
// wrote stays where it is, only its characters change. Resolves once every
// text shown has its conversion; `soon` are texts about to be shown, asked
// for with them.
export async function applyLang(next, soon = []) {
  const want = LANGS.includes(next) ? next : DEFAULT_LANG;
  const changed = want !== lang;
  lang = want;
  document.documentElement.lang = want;
  if (want === 'zh-Hant') {
    // The observer's records so far are for texts the walk below covers.
    observer?.takeRecords();
    observe();
    for (const t of soon) if (t) convert(String(t));
    const { texts, elements } = everything();
    for (const node of texts) showText(node);
    for (const element of elements) showElementAttrs(element);
    observer.takeRecords();  // the walk's own writes
    await settled();
  } else if (changed || observer) {
    observer?.takeRecords();
    pending.clear();
    const { texts, elements } = everything();
    for (const node of texts) restoreText(node);
    for (const element of elements) restoreAttrs(element);
    observer?.takeRecords();
  }
  try {
    window.webkit?.messageHandlers?.ziwei?.postMessage(JSON.stringify({ lang: want }));
  } catch {
    // only the native window listens
  }
}

// Texts the page draws itself (the exported picture), shown in the current
// language: Traditional while zh-Hant is on, with `asTyped` (names, places
// typed by hand) and every text kept as typed left alone.
export async function shownTexts(texts, asTyped = []) {
  if (lang !== 'zh-Hant') return [...texts];
  const re = keptWith(asTyped);
  for (let tries = 0; tries < 3; tries++) {
    const out = texts.map((t) => convert(String(t), re, false));
    if (out.every((t) => t !== null)) return out;
    await settled();
  }
  return texts.map((t) => convert(String(t), re, false) ?? String(t));
}

