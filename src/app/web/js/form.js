// The birth-data form: reads its fields as chart-route parameters, and fills
// them back from a saved record.

export function readParams(form) {
  const data = new FormData(form);
  const params = {
    name: (data.get('name') || '').trim(),
    gender: data.get('gender') || 'male',
    calendar: data.get('calendar') || 'solar',
    date: (data.get('date') || '').trim(),
    time: (data.get('time') || '').trim(),
    city: (data.get('city') || '').trim(),
    longitude: (data.get('longitude') || '').trim(),
    bright: data.get('bright') || 'hengyao',
  };
  if (params.calendar === 'lunar' && data.get('leap') === '1') params.leap = '1';
  // Without a zone the clock is read as Beijing standard time.
  const tz = (data.get('tz') || '').trim();
  if (tz) params.tz = tz;
  return params;
}

// The chart parameters a saved record was cast from (its own columns).
export function recordParams(record) {
  const params = {
    name: record.name || '',
    gender: record.gender || 'male',
    calendar: record.calendar || 'solar',
    date: record.birth_date || '',
    time: record.birth_time || '',
    city: record.city || '',
    longitude: record.longitude === null || record.longitude === undefined ? '' : String(record.longitude),
    bright: record.school || 'hengyao',
  };
  if (Number(record.leap) === 1) params.leap = '1';
  // The zone is kept in the record's own document.
  const tz = record.chart?.meta?.tz;
  if (tz) params.tz = tz;
  return params;
}

export function fillForm(form, params) {
  const set = (name, value) => { form.elements[name].value = value ?? ''; };
  set('name', params.name);
  form.querySelector(`input[name=gender][value="${params.gender === 'male' ? 'male' : 'female'}"]`).checked = true;
  form.querySelector(`input[name=calendar][value="${params.calendar === 'lunar' ? 'lunar' : 'solar'}"]`).checked = true;
  form.querySelector('input[name=leap]').checked = params.leap === '1';
  set('date', params.date);
  set('time', params.time);
  set('city', params.city);
  set('longitude', params.longitude);
  set('tz', params.tz);
  set('bright', params.bright);
  form.dispatchEvent(new Event('filled'));
}

// The leap-month box only means something for a lunar date.
export function bindCalendarToggle(form) {
  const leap = form.querySelector('.leap');
  const update = () => {
    const lunar = form.querySelector('input[name=calendar]:checked')?.value === 'lunar';
    leap.hidden = !lunar;
    if (!lunar) leap.querySelector('input').checked = false;
  };
  form.querySelectorAll('input[name=calendar]').forEach((el) => el.addEventListener('change', update));
  form.addEventListener('filled', update);
  update();
}
