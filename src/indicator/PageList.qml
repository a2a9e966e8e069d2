import QtQuick

// A list inside a page that scrolls as a whole (in the nearest Flickable above, else in the
// window). Its ListView spans only the stretch of this item in view, so the view builds the rows
// there as they come into view and drops them as they leave; this item is as tall as all the rows
// (the view estimates those it has not built). A list of twenty-five thousand lines thus builds
// the few on screen, where a Column of them would build all before the page could show.
Item {
    id: list

    property alias model: view.model
    property alias delegate: view.delegate
    property alias spacing: view.spacing
    // The view itself: its rows, for tests and screen readers.
    readonly property alias view: view

    implicitHeight: view.count > 0 ? view.contentHeight : 0

    QtObject {
        id: d
        property Item scroller: null
        // The top of the stretch in view, in this item's coordinates.
        property real top: 0
        // The view's origin where the rows were last placed.
        property real origin: 0
        property bool placing: false
        property bool again: false
    }

    function findScroller() {
        let found = null;
        for (let p = list.parent; p && !found; p = p.parent)
            if (p instanceof Flickable)
                found = p;
        d.scroller = found;
        place();
    }

    function place() {
        if (d.placing) {
            // Placing made the view learn heights: once more after this.
            d.again = true;
            return;
        }
        d.placing = true;
        for (let round = 0; round < 4; ++round) {
            d.again = false;
            let top = 0;
            let bottom = 0;
            const window = list.Window.window;
            if (list.visible && window && window.visible) {
                // The window's own height: its content item takes a new size only when the
                // resize is handled.
                const area = d.scroller ? d.scroller : null;
                const y = list.mapToItem(area, 0, 0).y;
                const height = area ? area.height : window.height;
                top = Math.min(Math.max(-y, 0), list.height);
                bottom = Math.min(Math.max(height - y, 0), list.height);
            }
            d.top = top;
            // Moved before it is resized, so the view never spans the way from the old stretch
            // to the new one, which would build every row in between.
            view.contentY = view.originY + top;
            view.height = Math.max(0, bottom - top);
            view.y = top;
            if (!d.again)
                break;
        }
        d.placing = false;
    }

    onHeightChanged: place()
    onYChanged: place()
    onVisibleChanged: place()
    Window.onWindowChanged: findScroller()
    Component.onCompleted: findScroller()

    Connections {
        target: d.scroller
        function onContentYChanged() { list.place(); }
        function onHeightChanged() { list.place(); }
        // What stands above the list in the page grew or shrank.
        function onContentHeightChanged() { list.place(); }
    }
    Connections {
        target: list.Window.window
        function onHeightChanged() { list.place(); }
        function onVisibleChanged() { list.place(); }
    }
    Connections {
        target: view
        // The view learns the rows' heights as it builds them, so where its first row starts
        // moves. Rows in view hold still: the scroll area takes the difference instead.
        function onOriginYChanged() {
            const moved = view.originY - d.origin;
            d.origin = view.originY;
            if (moved !== 0 && d.top > 0 && d.scroller)
                d.scroller.contentY -= moved;
            list.place();
        }
    }

    ListView {
        id: view
        objectName: "pageListView"
        // Placed by place().
        width: list.width
        height: 0
        interactive: false
        // Rows are built as they scroll in, at once: rows built ahead would be built in the
        // background, a moment later and in passing.
        cacheBuffer: 0
        // Never scrolls by itself (a row taking the focus, say): its place is the page's to say.
        highlightFollowsCurrentItem: false
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
    }
}
