// Small DOM helpers shared by every view.

// Makes an element: el('p', 'note', '文字') or el('li', { className: 'row', title: '…' }, child, 'text').
export function el(tag, props, ...children) {
  const node = document.createElement(tag);
  if (typeof props === 'string') node.className = props;
  else if (props) {
    for (const [key, value] of Object.entries(props)) {
      if (value === undefined || value === null || value === false) continue;
      if (key === 'dataset') Object.assign(node.dataset, value);
      else if (key in node && key !== 'list') node[key] = value;
      else node.setAttribute(key, value === true ? '' : String(value));
    }
  }
  for (const child of children) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

export const byId = (id) => document.getElementById(id);

// Shows a message in a status or error line; an empty message hides an error line.
export function say(node, message) {
  node.textContent = message || '';
  if (node.getAttribute('role') === 'alert') node.hidden = !message;
}

// Calls fn once typing has paused for `ms` milliseconds.
export function debounce(fn, ms) {
  let timer = 0;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
}

// "2024-05-01 08:30:12" -> "2024-05-01 08:30"
export const minutes = (stamp) => (stamp || '').slice(0, 16);

// The box of `node` in the coordinates of `container`'s padding box, where
// an absolutely placed layer over the container draws.
export function boxIn(container, node) {
  const b = container.getBoundingClientRect();
  const r = node.getBoundingClientRect();
  return { x: r.left - b.left - container.clientLeft, y: r.top - b.top - container.clientTop, w: r.width, h: r.height };
}
