// The birth-data form: reads its fields as chart-route parameters.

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
  return params;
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
  update();
}

export function showError(form, message) {
  const el = form.querySelector('#form-error');
  el.textContent = message || '';
  el.hidden = !message;
}
