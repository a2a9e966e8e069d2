import QtQuick

// The rows of a list that sits inside a page scrolling as a whole. Only the rows within the view
// of the scroll area (the nearest Flickable above, else the window), and a margin round it, exist;
// the others are space of their measured height or, until built, of the mean height of the rows
// built so far. A call with ten thousand findings thus builds the few rows on screen, where a
// Repeater would build them all before the page could show.
Item {
    id: lazy

    // The rows' data: a list; a row gets its entry as `modelData`.
    property var model: []
    // Builds one row; the row declares `required property var modelData`.
    property Component delegate: null
    property real spacing: 0
    // The height a row is taken to have while no row has been built.
    property real estimate: 40
    // How far beyond the view rows are built, so a short scroll finds them ready.
    property real margin: 300
    // How many rows exist now.
    readonly property int built: d.built
    readonly property int count: size()

    implicitHeight: d.total

    // Read from the model itself: in a handler of its change, `count` may not have caught up.
    function size() {
        return model ? model.length : 0;
    }

    // The rows that exist, in no order.
    function rows() {
        return Array.from(d.rows.values());
    }

    QtObject {
        id: d
        property var heights: [] // measured heights, -1 for rows never built
        property var rows: new Map() // index -> row
        property real total: 0
        property int built: 0
        property bool busy: false
        property bool drawn: false // the window has drawn a frame
        property bool again: false
        property Item scroller: null
        // Where dropped rows wait to be deleted: in no window, under a parent their bindings read.
        property Item dropped: Item {
            width: lazy.width
            visible: false
        }
    }

    Item {
        id: holder
        width: lazy.width
        height: lazy.height
    }

    // The part of this item in view, widened by the margin; empty where nothing can be seen.
    function band() {
        if (!lazy.visible || !lazy.Window.window || !lazy.Window.window.visible)
            return [0, -1];
        // The window's own height: its content item takes a new size only when the resize is
        // handled.
        const window = lazy.Window.window;
        let from = lazy.mapFromItem(null, 0, 0).y;
        let to = from + window.height;
        let scroller = null;
        for (let p = lazy.parent; p && !scroller; p = p.parent)
            if (p instanceof Flickable)
                scroller = p;
        if (d.scroller !== scroller)
            d.scroller = scroller;
        if (scroller) {
            const top = lazy.mapFromItem(scroller, 0, 0).y;
            from = Math.max(from, top);
            to = Math.min(to, top + scroller.height);
        }
        return [from - margin, to + margin];
    }

    function relayout() {
        if (d.busy) {
            d.again = true;
            return;
        }
        d.busy = true;
        try {
            // A row measured while placing moves the rows after it: place again, a few times.
            for (let round = 0; round < 8; ++round) {
                d.again = false;
                place();
                if (!d.again)
                    break;
            }
        } finally {
            d.busy = false;
        }
    }

    function place() {
        const n = size();
        const heights = d.heights;
        let sum = 0, measured = 0;
        for (let i = 0; i < n; ++i)
            if (heights[i] >= 0) {
                sum += heights[i];
                ++measured;
            }
        const guess = measured > 0 ? sum / measured : estimate;
        const tops = new Float64Array(n + 1);
        for (let i = 0; i < n; ++i)
            tops[i + 1] = tops[i] + (heights[i] >= 0 ? heights[i] : guess) + spacing;
        d.total = n > 0 ? tops[n] - spacing : 0;

        const [from, to] = band();
        // The first row ending below `from`, the last starting above `to`.
        let first = n, last = -1;
        if (n > 0 && to >= from) {
            let lo = 0, hi = n;
            while (lo < hi) {
                const mid = (lo + hi) >> 1;
                if (tops[mid + 1] - spacing > from) hi = mid; else lo = mid + 1;
            }
            first = lo;
            lo = first;
            hi = n;
            while (lo < hi) {
                const mid = (lo + hi) >> 1;
                if (tops[mid] < to) lo = mid + 1; else hi = mid;
            }
            last = lo - 1;
        }

        for (const [index, row] of Array.from(d.rows.entries()))
            if (index < first || index > last) {
                d.rows.delete(index);
                lazy.drop(row);
            }
        for (let i = first; i <= last; ++i) {
            let row = d.rows.get(i);
            if (!row) {
                if (!delegate)
                    break;
                row = delegate.createObject(holder, { modelData: model[i] });
                if (!row)
                    break;
                d.rows.set(i, row);
                const index = i;
                row.heightChanged.connect(() => lazy.measured(index, row));
                // A positioner lays itself out when the window polishes, and not at all before
                // the window's first frame; until then its height comes later, as a change.
                const positioner = typeof row.forceLayout === "function";
                if (positioner && d.drawn)
                    row.forceLayout();
                if ((!positioner || d.drawn) && row.height > 0 && row.height !== heights[i]) {
                    heights[i] = row.height;
                    d.again = true;
                }
            }
            row.y = tops[i];
        }
        d.built = d.rows.size;
    }

    // Heights that changed without telling (set while the row was being made).
    function remeasure() {
        let changed = false;
        for (const [index, row] of d.rows.entries())
            if (row.height > 0 && d.heights[index] !== row.height) {
                d.heights[index] = row.height;
                changed = true;
            }
        if (changed)
            relayout();
    }

    function measured(index, row) {
        if (d.rows.get(index) !== row || row.height <= 0 || d.heights[index] === row.height)
            return;
        d.heights[index] = row.height;
        relayout();
    }

    // Out of the window at once; the row itself goes when the event loop next turns.
    function drop(row) {
        row.visible = false;
        row.parent = d.dropped;
        row.destroy();
    }

    function reset() {
        for (const row of d.rows.values())
            lazy.drop(row);
        d.rows.clear();
        // Heights measured for a list as long are kept as guesses: mostly the same rows again.
        if (d.heights.length !== size())
            d.heights = new Array(size()).fill(-1);
        relayout();
    }

    onModelChanged: reset()
    onDelegateChanged: reset()
    onWidthChanged: relayout()
    onVisibleChanged: relayout()
    onYChanged: relayout()
    onSpacingChanged: relayout()
    Window.onWindowChanged: relayout()
    Component.onCompleted: reset()

    Connections {
        target: d.scroller
        function onContentYChanged() { lazy.relayout(); }
        function onHeightChanged() { lazy.relayout(); }
        function onContentHeightChanged() { lazy.relayout(); }
    }
    Connections {
        target: lazy.Window.window
        function onHeightChanged() { lazy.relayout(); }
        function onVisibleChanged() { lazy.relayout(); }
        function onFrameSwapped() {
            d.drawn = true;
            lazy.remeasure();
        }
    }
}
