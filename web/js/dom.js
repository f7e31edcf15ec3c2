// Elements built from text only: every value from a file or a unit goes in as a text node,
// never as markup.

export function el(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (name === 'class') e.className = value;
    else if (value !== undefined && value !== null && value !== false) e.setAttribute(name, value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    e.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return e;
}

export function setText(element, text) {
  const value = text === undefined || text === null ? '' : String(text);
  if (element.textContent !== value) element.textContent = value;
}

export function byId(id) {
  return document.getElementById(id);
}
