// Ink for browser tests of whole boards: seeded, so every run draws the
// same page; and a wait for a board's ink to be complete.

function rng(seed) {
  let s = seed;
  return () => ((s = (Math.imul(s, 1103515245) + 12345) >>> 0) / 4294967296);
}

// Every kind of item, overlapping: pressure and plain strokes of all three
// pens, the four shapes and text.
export function mixed(n, seed = 4) {
  const rnd = rng(seed), r2 = (v) => Math.round(v * 100) / 100;
  const out = [];
  const colors = ['#111111', '#e02020', '#ffde4d', '#2060ff'];
  for (let i = 0; i < n; i++) {
    const x = 40 + rnd() * 860, y = 40 + rnd() * 460, c = colors[i % 4], k = i % 9;
    if (k === 7) out.push({ t: 'sh', k: ['line', 'arrow', 'rect', 'ell'][i % 4], a: [r2(x), r2(y), r2(x + 60 * rnd()), r2(y + 40 * rnd())], c, w: 2.4 });
    else if (k === 8) out.push({ t: 't', x: r2(x), y: r2(y), s: 18, c, tx: 'Ödev\nsayfa ' + i });
    else {
      const tool = ['pen', 'pen', 'pen', 'hl', 'pc', 'pen', 'hl'][k];
      const d = tool === 'pen' && k % 2 === 0 ? 3 : 2;
      const p = [];
      let px = x, py = y;
      for (let j = 0; j < 24; j++) {
        px += (rnd() - 0.5) * 14; py += (rnd() - 0.5) * 14;
        p.push(r2(px), r2(py));
        if (d === 3) p.push(r2(0.1 + rnd() * 0.8));
      }
      out.push({ t: 's', tool, c, w: tool === 'hl' ? 16 : 2.4, d, p });
    }
  }
  return out;
}

// Waits until page 0's ink is complete (no sliced redraw under way).
export const inkDone = (page) => page.waitForFunction(() => {
  const v = window.__zv.V[0];
  return v && v.rz > 0 && v.inkC && !v.inkJob && !v.region;
}, null, { polling: 50, timeout: 30000 });

// How many bytes of two ink pictures kept on the page as window[a] and
// window[b] (ImageData) differ; -1 when their sizes differ.
export const differing = (page, a, b) => page.evaluate(([a, b]) => {
  const A = window[a].data, B = window[b].data;
  if (A.length !== B.length) return -1;
  let n = 0;
  for (let i = 0; i < A.length; i++) if (A[i] !== B[i]) n++;
  return n;
}, [a, b]);
