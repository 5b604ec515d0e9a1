// 流派设置: the casting rules on which traditions differ (年界, 子时, 闰月,
// 真太阳时跨日, 四化, 安星, 盘, 虚岁, 流年换年, 庚年魁钺) and the brightness display, kept by the server between
// runs of the program (/api/settings) and applied to every cast from the
// form. The words of the rules are the server's (/api/board's `schools`);
// the page has none of its own. A rule at its default is never sent, so a
// user who leaves the panel alone casts exactly as before.
import { request } from './api.js';
import { byId, el, say } from './dom.js';
import { ask } from './dialog.js';
import { customTable } from './sihua_grid.js';
import { DEFAULT_LANG, LANGS, applyLang } from './lang.js';

const CUSTOM = 'custom';

let words = null;  // /api/board's `schools`, or null when it could not be read
let saved = {};    // what the server keeps: only choices that are not the defaults
let unread = false;  // the saved settings could not be read
let form = null;
// The rules of the record opened from the history, by parameter name, while
// the form casts with them instead of the saved ones; null otherwise.
let recordRules = null;
let onPanel = () => {};
let panelButton = null;

const rules = () => words?.rules || [];
const defaultOf = (rule) => rule.choices[0].value;

// ------------------------------------------------------------ rules in words

// The label of one rule's value: its choice's words, 自定义 for a custom table.
function valueWords(rule, value) {
  const choice = rule.choices.find((c) => c.value === value);
  if (choice) return choice.label;
  return rule.param === 'sihua' ? words.sihua_custom_label : value;
}

// "年界：立春；四化：中州": the rules of `values` (by parameter name) that are
// not the defaults, in their fixed order; '' when there is none.
export function rulesText(values) {
  return rules()
    .filter((rule) => values?.[rule.param] && values[rule.param] !== defaultOf(rule))
    .map((rule) => `${rule.label}：${valueWords(rule, values[rule.param])}`)
    .join('；');
}

// The rules a chart document was cast with, by parameter name. Every
// document reports its midnight and leap-month rules; the other eight only
// a document cast with a rule named (and one saved before the last five
// existed, only the first three of them). The layers' year boundary is a
// rule of its own only where it is not the chart's.
export function metaRules(meta) {
  return {
    year_boundary: meta.year_boundary,
    midnight_rule: meta.midnight_rule,
    leap_rule: meta.leap_month_rule,
    sihua: meta.sihua,
    solar_date: meta.solar_date,
    star_rules: meta.star_rules,
    pan: meta.pan,
    age_rule: meta.age_rule,
    layer_year_boundary: meta.layer_year_boundary === meta.year_boundary ? undefined : meta.layer_year_boundary,
    kuiyue: meta.kuiyue,
  };
}

// The parameters that cast a saved document again with the rules it was
// cast with: all it reports, as its meta has them, when it was cast with any
// rule named (the same document again), none otherwise.
export function recordRuleParams(meta) {
  if (meta.year_boundary === undefined) return {};
  return { ...metaRules(meta) };
}

// ------------------------------------------------------------ the saved choices

// The rules of the form's casts, as parameters: a record's own while it is
// on the board, else the saved ones that are not the defaults.
export function ruleParams() {
  const out = {};
  if (recordRules) {
    for (const [param, value] of Object.entries(recordRules)) if (value !== undefined) out[param] = value;
    return out;
  }
  for (const rule of rules()) {
    const value = saved[rule.param];
    if (value && value !== defaultOf(rule)) out[rule.param] = value;
  }
  return out;
}

const getSettings = () => request('GET', '/api/settings');
const putSettings = (changes) => request('PUT', '/api/settings', { json: changes });

function summarise() {
  const text = rulesText(saved);
  if (panelButton) panelButton.hidden = !recordRules;
  if (recordRules) say(byId('schools-summary'), `本盘按记录的流派：${rulesText(recordRules) || '均为默认'}`);
  else if (!words) say(byId('schools-summary'), '流派设置暂不可用，按默认起盘');
  else if (unread) say(byId('schools-summary'), '无法读取已保存的流派设置，按默认起盘');
  else say(byId('schools-summary'), `流派：${text || '均为默认'}`);
}

// A record opened from the history (its document's `meta`) goes on being
// cast with its own rules when they are not the panel's, until the user
// turns to the panel's; null: the panel's rules again.
export function castWithRecordRules(meta) {
  const own = meta && words ? recordRuleParams(meta) : null;
  recordRules = own && rulesText(own) !== rulesText(saved) ? own : null;
  summarise();
}

// `done()` once the user has turned from a record's rules to the panel's.
export function onPanelRules(done) {
  onPanel = done;
}

function usePanelRules() {
  recordRules = null;
  onPanel();
  summarise();
}

// ------------------------------------------------------------ the panel

async function openPanel() {
  if (!words) return;
  const selects = {};
  const fields = rules().map((rule) => {
    const id = `s-${rule.param}`;
    const options = rule.choices.map((c) => el('option', { value: c.value }, c.label));
    if (rule.param === 'sihua') options.push(el('option', { value: CUSTOM }, words.sihua_custom_label));
    const select = el('select', { id, name: rule.param }, ...options);
    const value = saved[rule.param] || defaultOf(rule);
    select.value = rule.param === 'sihua' && !words.tables[value] ? CUSTOM : value;
    selects[rule.param] = select;
    const field = el('div', 'field', el('label', { htmlFor: id }, rule.label), select);
    if (rule.note) {
      const note = el('p', { className: 'hint', id: `${id}-note` }, rule.note);
      select.setAttribute('aria-describedby', note.id);
      field.append(note);
    }
    return field;
  });

  const sihua = selects.sihua;
  const customPart = await customTable(words, sihua, saved.sihua, () => sihua.value === CUSTOM);

  const answer = await ask('流派设置', [
    el('p', 'hint schools-lead', '起盘时按以下规则；已保存的命盘仍按它保存时的规则。'),
    el('div', 'schools-rules', ...fields),
    customPart.box,
  ], [{ label: '保存设置', value: 'ok', className: 'primary' }], ([ok]) => customPart.bind(ok));
  if (answer !== 'ok') return;

  const changes = {};
  for (const rule of rules()) {
    let value = selects[rule.param].value;
    if (value === CUSTOM) value = customPart.setting();
    changes[rule.param] = value === defaultOf(rule) ? null : value;
  }
  try {
    saved = await putSettings(changes);
    unread = false;
    usePanelRules();
    // The board shows the form's birth under the rules just chosen.
    form.requestSubmit();
  } catch (err) {
    say(byId('schools-summary'), `流派设置未保存：${err.message}`);
  }
}

// The brightness display is the form's own field, remembered as it is chosen.
async function rememberBright(select) {
  const value = select.value;
  try {
    saved = await putSettings({ bright: value === select.options[0].value ? null : value });
  } catch (err) {
    say(byId('schools-summary'), `亮度显示未保存：${err.message}`);
  }
}

// The switch among the board's tools that shows or hides the four rings of
// twelve at the cells' feet, remembered like the brightness display (shown
// unless hidden). It goes before the 飞星 switch, which stays the last
// control before the board.
function bindRingsSwitch(showRings) {
  const toolbar = byId('board').parentElement.querySelector('.toolbar');
  const box = el('input', { type: 'checkbox', id: 'rings-switch', checked: saved.rings !== 'hide' });
  toolbar.insertBefore(el('label', {
    className: 'switch rings-switch', htmlFor: 'rings-switch', title: '各宫脚下的长生、博士、岁前、将前十二神',
  }, box, '十二神'), toolbar.querySelector('.fly-box') || toolbar.querySelector('.status'));
  showRings(box.checked);
  box.addEventListener('change', async () => {
    showRings(box.checked);
    try {
      saved = await putSettings({ rings: box.checked ? null : 'hide' });
    } catch (err) {
      say(byId('chart-status'), `十二神显示未保存：${err.message}`);
    }
  });
}

// 界面语言: the page in Simplified or Traditional characters, remembered like
// the other settings and switched at once, the board, the form and every
// view staying as they are. The two choices are written each in its own
// script, whichever is shown.
const LANG_CHOICES = [['zh-Hans', '简体中文'], ['zh-Hant', '繁體中文']];
let langSelect = null;

// Switches the page to `lang` and remembers it; the settings' choice, and the
// native window's menu through window.ziweiSetLang, both come here.
async function chooseLang(lang) {
  if (!LANGS.includes(lang)) return;
  if (langSelect) langSelect.value = lang;
  const shown = applyLang(lang);
  try {
    saved = await putSettings({ lang: lang === DEFAULT_LANG ? null : lang });
  } catch (err) {
    say(byId('schools-summary'), `界面语言未保存：${err.message}`);
  }
  await shown;
}

function bindLangSwitch(lang) {
  langSelect = el('select', { id: 'f-lang' }, ...LANG_CHOICES.map(([value, label]) => {
    const option = el('option', { value }, label);
    option.setAttribute('translate', 'no');
    return option;
  }));
  langSelect.value = lang;
  langSelect.addEventListener('change', () => chooseLang(langSelect.value));
  // With the other settings, before 起盘; it has no name, so the form
  // casts nothing of it.
  form.querySelector('button[type=submit]').before(el('div', 'field lang-field', el('label', { htmlFor: 'f-lang' }, '界面语言'), langSelect));
  window.ziweiSetLang = (lang) => chooseLang(lang);
}

// `schools`: /api/board's words of the rules (null when they could not be
// read); `showRings(on)` shows or hides the board's rings as the switch says.
// Reads the saved settings and puts them in force before the first cast.
export async function initSettings(chartForm, schools, { showRings = () => {} } = {}) {
  form = chartForm;
  words = schools || null;
  try {
    saved = await getSettings();
  } catch {
    saved = {};
    unread = true;
  }
  const bright = form.elements.bright;
  if (saved.bright && [...bright.options].some((o) => o.value === saved.bright)) bright.value = saved.bright;
  bright.addEventListener('change', () => rememberBright(bright));
  bindRingsSwitch(showRings);
  const button = byId('btn-schools');
  button.disabled = !words;
  button.addEventListener('click', openPanel);
  panelButton = el('button', {
    type: 'button', id: 'btn-panel-rules', hidden: true, title: '不再按这条记录保存时的流派，改按流派设置中的规则重新起盘',
  }, '改按流派设置');
  panelButton.addEventListener('click', () => {
    usePanelRules();
    form.requestSubmit();
  });
  byId('schools-summary').after(panelButton);
  summarise();
  // The page shows its saved language before the first board is drawn; the
  // words of the rules are converted with it, so that the board's star names
  // are at hand.
  const lang = LANGS.includes(saved.lang) ? saved.lang : DEFAULT_LANG;
  bindLangSwitch(lang);
  await applyLang(lang, [...(words?.stars || []), ...(words?.marks || [])]);
}
