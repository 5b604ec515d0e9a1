// What the two 流派设置 tests share: the rules each cast from the page
// sends, a cast waited for until it is drawn, and the panel's choices made
// and saved.

// The rules of `names` a request's address carries, by name.
export const rulesIn = (url, names) => Object.fromEntries(names.filter((k) => url.searchParams.has(k)).map((k) => [k, url.searchParams.get(k)]));

// The casting rules (of `names`) of every cast the page sends, in order.
export function watchCasts(page, names) {
  const casts = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname === '/api/chart') casts.push(rulesIn(url, names));
  });
  return casts;
}

// Runs `act` and waits for the cast it sends to be drawn.
export async function casting(page, act) {
  const drawn = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/chart');
  await act();
  await drawn;
  await page.waitForFunction(() => !document.querySelector('#chart-form button[type=submit]').disabled);
}

// Opens 流派设置, lets `choose` set its choices, and saves them; the page
// casts the form again under them.
export async function setSchools(page, choose) {
  await page.getByRole('button', { name: '流派设置' }).click();
  const dialog = page.locator('#dialog');
  await dialog.waitFor({ state: 'visible' });
  await choose(dialog);
  await casting(page, () => dialog.getByRole('button', { name: '保存设置' }).click());
  await dialog.waitFor({ state: 'hidden' });
}

