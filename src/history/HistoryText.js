.pragma library

// Outside text (quotes, steps) placed in a styled run of our own: every character stands as
// typed, markup included, and runs of spaces keep their width.
function escaped(text) {
    return String(text)
        .replace(/&/g, "&amp;")
        .replace(/</g, "&lt;")
        .replace(/>/g, "&gt;")
        .replace(/"/g, "&quot;")
        .replace(/  /g, " &nbsp;")
        .replace(/\r?\n/g, "<br>");
}

function run(text, color, italic) {
    const body = "<font color=\"" + color + "\">" + escaped(text) + "</font>";
    return italic ? "<i>" + body + "</i>" : body;
}
