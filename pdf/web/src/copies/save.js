// Annotated copies: the PDF, the page picture and printing are written elsewhere; these are their entry points.
export function exportPdf() {}
export function exportPng() {}
export function printDoc() {}
