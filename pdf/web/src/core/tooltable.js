// The tools, in one table: their order (keys 1 to 8 select them in it),
// the opacity of the ink a pen tool leaves (on screen and in the PDF), and
// the range of the width slider. Pure: no DOM.
//
// The ink tools' order is also their number in a packed page (inkpack.js),
// so a new ink tool goes after the last one.
const TABLE = [
  // name    ink opacity  slider range (min, max)
  ['pen', 1, [0.8, 12]],
  ['hl', 0.38, [6, 40]],
  ['pc', 0.8, [0.5, 6]],
  ['er', null, [8, 90]],
  ['laser', null, [3, 14]],
  ['shape', null, [0.8, 12]],
  ['text', null, [10, 64]],
  ['hand', null, null],
];

// Every tool, in the tool bar's order.
export const TOOL_KEYS = TABLE.map((r) => r[0]);

// Opacity per pen tool: the tools that leave strokes.
export const TOOLS = Object.fromEntries(TABLE.filter((r) => r[1] !== null).map((r) => [r[0], r[1]]));

// The pen tools in order: a packed stroke's tool is its place here.
export const INK_TOOLS = Object.keys(TOOLS);

export const isInkTool = (t) => Object.prototype.hasOwnProperty.call(TOOLS, t);

// Slider range per tool; the hand tool has none.
export const WR = Object.fromEntries(TABLE.filter((r) => r[2]).map((r) => [r[0], r[2]]));
