// Entry point of the page script; bundled into app.js.
document.title = 'Zenvar PDF';
