// A small hash router: "#/chart", "#/history" … each name shows one view and
// hides the others; an unknown or empty hash goes to the first view. A view's
// hash may carry a query ("#/chart?date=…"), handed to onShow with the name.

export function startRouter(views, { onShow } = {}) {
  const names = Object.keys(views);
  const show = () => {
    const [wanted, ...rest] = location.hash.replace(/^#\/?/, '').split('?');
    const name = names.includes(wanted) ? wanted : names[0];
    const query = wanted === name ? rest.join('?') : '';
    if (wanted !== name) history.replaceState(null, '', `#/${name}`);
    for (const n of names) views[n].hidden = n !== name;
    document.querySelectorAll('nav.views a').forEach((a) => {
      if (a.dataset.view === name) a.setAttribute('aria-current', 'page');
      else a.removeAttribute('aria-current');
    });
    if (onShow) onShow(name, query);
  };
  window.addEventListener('hashchange', show);
  show();
  // show: the view the address names now (after history.pushState, which
  // fires no hashchange).
  return { go: (name) => { location.hash = `#/${name}`; }, show };
}
