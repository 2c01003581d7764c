// Lint of the page script, the node tests, the browser tests and the
// benchmarks: ESLint's recommended rules, no import cycles, and the page's
// layers importing only downward.
import js from '@eslint/js';
import importPlugin from 'eslint-plugin-import';
import globals from 'globals';

const SRC = './pdf/web/src';

// The page's features from the bottom up: each may import the pure layer
// (core), the DOM and host helpers (ui), the records and the notifications,
// and the features before it in this list; the wiring sits on top.
const FEATURES = [
  'persist', 'view', 'thumbs', 'search', 'laser', 'edit', 'text', 'history', 'input', 'tools', 'pages', 'doc', 'copies',
];
const ABOVE_ALL = ['wire', 'main.js'];
const WORKERS = ['inkbands.js', 'notesworker.js'];

// Within the view, its modules from the bottom up, as for the features: the
// ink canvas's modules (paint, undo pictures, region and sliced redraws, the
// redraws' entry points) lie between the helpers they use and the page view.
const VIEW = [
  'display.js', 'geom.js', 'bands.js', 'regionwork.js', 'pictures.js',
  'paint.js', 'undopics.js', 'regions.js', 'slices.js', 'ink.js', 'view.js',
];

const at = (p) => `${SRC}/${p}`;

function layerZones() {
  const zones = [
    { target: at('core'), from: SRC, except: ['./core'], message: 'the pure layer imports nothing else of the page' },
    { target: at('ui'), from: SRC, except: ['./core', './ui'], message: 'ui imports only the pure layer' },
  ];
  for (const f of ['records.js', 'news.js']) {
    zones.push({ target: at(f), from: SRC, except: ['./core'], message: `${f} imports only the pure layer` });
  }
  // The workers' entry points run apart from the page: the pure layer is
  // all they may share with it.
  for (const f of WORKERS) {
    zones.push({ target: at(f), from: SRC, except: ['./core'], message: `${f} (a worker) imports only the pure layer` });
  }
  FEATURES.forEach((f, i) => {
    const above = FEATURES.slice(i + 1).concat(ABOVE_ALL);
    zones.push({ target: at(f), from: above.map(at), message: `${f} may import only the layers below it` });
  });
  VIEW.forEach((f, i) => {
    const above = VIEW.slice(i + 1).map((g) => at('view/' + g));
    if (above.length) zones.push({ target: at('view/' + f), from: above, message: `view/${f} may import only the view modules below it` });
  });
  return zones;
}

export default [
  { ignores: ['node_modules/', 'build/', '.cache/'] },
  js.configs.recommended,
  {
    files: ['**/*.js', '**/*.mjs'],
    plugins: { import: importPlugin },
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    rules: {
      'import/no-cycle': ['error', { ignoreExternal: true }],
      'import/no-unresolved': ['error', { ignore: ['^node:'] }],
      'import/named': 'error',
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
    },
  },
  {
    files: ['pdf/web/src/**/*.js'],
    languageOptions: { globals: globals.browser },
    rules: { 'import/no-restricted-paths': ['error', { zones: layerZones() }] },
  },
  {
    // Node programs (tests, benchmarks, build helpers); page.evaluate callbacks
    // in the tests run in the browser.
    files: ['tests/**/*.js', 'bench/**/*.js', 'pdf/res/**/*.mjs', 'eslint.config.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
