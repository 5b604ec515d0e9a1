// The page's modules import one another without a circle: a module in a
// circle runs before one of its imports has run, and sees its bindings
// unset. Reads every import and re-export of the modules under the folder
// given (src/app/web/js by default), follows the relative ones and fails,
// naming the circle, when one leads back to where it started.
// Usage: node scripts/check_imports.mjs [FOLDER]
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(process.argv[2] || join(dirname(fileURLToPath(import.meta.url)), '../src/app/web/js'));

function modules(folder) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return modules(path);
    return entry.name.endsWith('.js') ? [path] : [];
  });
}

// `import … from './x.js'`, `import './x.js'`, `export … from './x.js'`, on
// one line or over several; comments are dropped first so that a word in one
// is never read as an import.
const STATEMENT = /(?:^|[;\n])\s*(?:import|export)\s+(?:[^'";]*?\s+from\s+)?['"]([^'"]+)['"]/g;
function importsOf(path) {
  const text = readFileSync(path, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  return [...text.matchAll(STATEMENT)]
    .map((m) => m[1])
    .filter((specifier) => specifier.startsWith('.'))
    .map((specifier) => resolve(dirname(path), specifier));
}

const graph = new Map(modules(root).map((path) => [path, importsOf(path)]));

// Depth first; a module met again while it is still open closes a circle.
const DONE = 2;
const OPEN = 1;
const mark = new Map();
const trail = [];
let circle = null;
function visit(path) {
  mark.set(path, OPEN);
  trail.push(path);
  for (const next of graph.get(path) || []) {
    if (circle) return;
    if (mark.get(next) === OPEN) circle = [...trail.slice(trail.indexOf(next)), next];
    else if (!mark.has(next) && graph.has(next)) visit(next);
  }
  trail.pop();
  mark.set(path, DONE);
}
for (const path of [...graph.keys()].sort()) {
  if (!mark.has(path)) visit(path);
  if (circle) break;
}

if (circle) {
  console.error(`imports: a circle: ${circle.map((p) => relative(root, p)).join(' -> ')}`);
  process.exit(1);
}
console.log(`imports: ${graph.size} modules, no circle`);
