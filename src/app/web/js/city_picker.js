// The birth-place picker: typing into the city box offers places by Chinese
// characters, full pinyin or pinyin initials ("cd", "chengdu" and "成都" all
// find 成都), in either script (臺北 finds 台北: a text in characters is
// also read as Simplified by the server). Choosing one sets the place, its longitude and its zone
// together, over whatever longitude was there; typing a longitude or a zone
// afterwards clears the place, so a chart never names a city that did not
// cast it. A status line says each of these.
import { debounce, el, say } from './dom.js';
import { toSimplified } from './lang.js';
import { longitudeText } from './texts.js';
import { CITIES } from './cities.js';
import { FOREIGN_CITIES, chineseZone } from './foreign_cities.js';

// Every place with its zone: the generated Chinese table, then the foreign one.
const PLACES = [
  ...CITIES.map((row) => [...row.slice(0, 5), chineseZone(row[1])]),
  ...FOREIGN_CITIES,
];

const MAX_SHOWN = 8;

// Whether a place is one of the picker's (program data, shown in the page's
// script) rather than typed by hand (shown as typed).
const PLACE_NAMES = new Set(PLACES.map((row) => row[0]));
export const isKnownPlace = (name) => PLACE_NAMES.has(name);

// Places for a typed text, best matches first: a name or pinyin that starts
// with the text before one that merely contains it. The table writes ü as v;
// "lvliang" and "luliang" both find 吕梁.
export function matchCities(text, limit = MAX_SHOWN) {
  const raw = text.trim();
  if (!raw) return [];
  const latin = raw.toLowerCase().replace(/[^a-z]/g, '');
  const scored = [];
  for (const [name, region, pinyin, initials, longitude, tz] of PLACES) {
    let score = -1;
    if (/[\u3400-\u9fff]/.test(raw)) {
      if (name.startsWith(raw)) score = 0;
      else if (name.includes(raw) || `${region}${name}`.includes(raw)) score = 2;
    } else if (latin) {
      if (initials === latin) score = 0;
      else if (pinyin.startsWith(latin) || pinyin.replace(/v/g, 'u').startsWith(latin)) score = 1;
      else if (initials.startsWith(latin)) score = 2;
    }
    if (score >= 0) scored.push({ score, name, region, longitude, tz });
  }
  scored.sort((a, b) => a.score - b.score);
  return scored.slice(0, limit);
}

// The list under the city box: the places for what is typed, chosen with
// the mouse or the arrow keys and Enter; choosing one fills the longitude
// and the zone beside it.
class CityPicker {
  #items = [];
  #active = -1;
  // The longitude the picker last wrote (or a record brought): anything else
  // in the box was typed by hand, and choosing a place says it replaced that.
  #filled;
  // The place in the city box came with the longitude and zone beside it.
  #chosen = false;
  // A close put off until the next turn (see #bindFocus).
  #closing = 0;
  #inputs;

  constructor(inputs) {
    this.#inputs = inputs;
    const { cityInput, longitudeInput, tzInput } = inputs;
    this.#filled = longitudeInput.value;
    longitudeInput.addEventListener('input', () => this.#unchoose('经度'));
    tzInput.addEventListener('input', () => this.#unchoose('时区'));
    cityInput.addEventListener('input', () => {
      this.#cancelClose();
      this.#chosen = false;
      this.#open();
    });
    cityInput.addEventListener('keydown', (event) => this.#key(event));
    // mousedown, not click: it comes before the input loses focus.
    inputs.list.addEventListener('mousedown', (event) => {
      const li = event.target.closest('li');
      if (!li) return;
      event.preventDefault();
      this.#choose(this.#items[[...inputs.list.children].indexOf(li)]);
    });
    this.#bindFocus();
  }

  #close() {
    const { list, cityInput } = this.#inputs;
    list.hidden = true;
    list.replaceChildren();
    cityInput.setAttribute('aria-expanded', 'false');
    cityInput.removeAttribute('aria-activedescendant');
    this.#items = [];
    this.#active = -1;
  }

  #cancelClose() {
    clearTimeout(this.#closing);
    this.#closing = 0;
  }

  #mark(i) {
    const { list, cityInput } = this.#inputs;
    this.#active = i;
    [...list.children].forEach((li, k) => li.setAttribute('aria-selected', String(k === i)));
    if (i >= 0) cityInput.setAttribute('aria-activedescendant', list.children[i].id);
  }

  #choose(item) {
    const { cityInput, longitudeInput, tzInput, status } = this.#inputs;
    const before = longitudeInput.value.trim();
    const replaced = before !== '' && before !== this.#filled && Number(before) !== item.longitude;
    cityInput.value = item.name;
    longitudeInput.value = String(item.longitude);
    this.#filled = longitudeInput.value;
    tzInput.value = item.tz;
    this.#chosen = true;
    // 'change', not 'input': the boxes were not typed into.
    for (const input of [longitudeInput, tzInput]) input.dispatchEvent(new Event('change', { bubbles: true }));
    say(status, `已按${item.name}填入经度（${longitudeText(item.longitude)}）和时区（${item.tz}）`
      + (replaced ? `，替换了原先填的经度 ${before}` : ''));
    this.#close();
  }

  // A longitude or zone typed after a place was chosen is no longer that place's.
  #unchoose(what) {
    if (!this.#chosen) return;
    const { cityInput, status } = this.#inputs;
    this.#chosen = false;
    const place = cityInput.value;
    cityInput.value = '';
    say(status, `${what}已改，出生地（${place}）已清空`);
  }

  // The places for the text typed and for its Simplified reading, which the
  // server gives once per text typed, after a pause in the typing.
  #open() {
    const text = this.#inputs.cityInput.value;
    this.#show(matchCities(text));
    if (/[\u3400-\u9fff]/.test(text)) this.#readTyped(text);
  }

  #readTyped = debounce(async (text) => {
    const { cityInput } = this.#inputs;
    const simple = await toSimplified(text.trim());
    if (cityInput.value !== text || simple === text.trim() || document.activeElement !== cityInput) return;
    const seen = new Set();
    this.#show([...matchCities(text), ...matchCities(simple)].filter((item) => {
      const key = `${item.name}|${item.region}`;
      if (seen.has(key)) return false;
      seen.add(key);
      return true;
    }).slice(0, MAX_SHOWN));
  }, 120);

  #show(found) {
    const { list, cityInput } = this.#inputs;
    this.#items = found;
    if (!found.length) return this.#close();
    list.replaceChildren(...found.map((item, i) => el('li', {
      id: `city-opt-${i}`, role: 'option', 'aria-selected': 'false',
    }, el('span', 'city-name', item.name), el('span', 'city-meta', `${item.region} · ${longitudeText(item.longitude)}`))));
    list.hidden = false;
    cityInput.setAttribute('aria-expanded', 'true');
    this.#mark(-1);
  }

  #key(event) {
    if (this.#inputs.list.hidden) return;
    const items = this.#items;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      const step = event.key === 'ArrowDown' ? 1 : -1;
      this.#mark((this.#active + step + items.length) % items.length);
    } else if (event.key === 'Enter' && this.#active >= 0) {
      event.preventDefault();
      this.#choose(items[this.#active]);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      this.#close();
    }
  }

  // Leaving the box closes the list a turn later (a click on the list comes
  // first). Focus can come back within that turn (another box filled, then
  // this one typed into again, as a quick typist or an input method does):
  // coming back, or typing, cancels that close, which would otherwise hide
  // the list the new text has just opened.
  #bindFocus() {
    const { cityInput } = this.#inputs;
    cityInput.addEventListener('blur', () => {
      this.#cancelClose();
      this.#closing = setTimeout(() => { this.#closing = 0; this.#close(); }, 0);
    });
    cityInput.addEventListener('focus', () => this.#cancelClose());
  }

  // A form filled from a saved record counts as chosen: its place, longitude
  // and zone cast that chart together.
  reset() {
    const { cityInput, longitudeInput, status } = this.#inputs;
    this.#filled = longitudeInput.value;
    this.#chosen = cityInput.value.trim() !== '';
    say(status, '');
    this.#close();
  }
}

export function bindCityPicker(cityInput, longitudeInput, list, tzInput, status) {
  return new CityPicker({ cityInput, longitudeInput, list, tzInput, status });
}
