// A small hash router: "#/chart", "#/history" … each name shows one view and
// hides the others; an unknown or empty hash goes to the first view.

export function startRouter(views, { onShow } = {}) {
  const names = Object.keys(views);
  const show = () => {
    const wanted = location.hash.replace(/^#\/?/, '');
    const name = names.includes(wanted) ? wanted : names[0];
    if (wanted !== name) history.replaceState(null, '', `#/${name}`);
    for (const n of names) views[n].hidden = n !== name;
    document.querySelectorAll('nav.views a').forEach((a) => {
      if (a.dataset.view === name) a.setAttribute('aria-current', 'page');
      else a.removeAttribute('aria-current');
    });
    if (onShow) onShow(name);
  };
  window.addEventListener('hashchange', show);
  show();
  return { go: (name) => { location.hash = `#/${name}`; } };
}
