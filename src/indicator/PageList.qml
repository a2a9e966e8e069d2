import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A page that scrolls as one list, the way Qt builds lists: the page's own blocks are the list's
// header, its one long list (past calls, findings, guests) the rows, and what comes after the
// rows the footer. The wheel, the touchpad, the keys, the scroll bar and the building of rows as
// they come into view are the ListView's own.
//
// The page item (made from `page`) may declare `rows` (the model), `row` (the delegate) and `end`
// (the blocks under the rows). A row places itself in the page's column: `x: ListView.view.columnX`
// and `width: ListView.view.columnWidth`. Rows whose height never changes keep the list's
// length exact, so its scroll bar is honest and its end where it shows.
ListView {
    id: list

    property Component page: null
    // The widest the page's column gets; it keeps 32 points clear on each side.
    property real maxWidth: 560
    property real pageTop: 40
    property real pageBottom: 24
    readonly property real columnWidth: Math.max(0, Math.min(maxWidth, width - 64))
    readonly property real columnX: Math.round((width - columnWidth) / 2)
    // The page item, once made.
    readonly property Item pageItem: headerItem ? headerItem.pageItem : null
    // The list stands still: not moved by the wheel, the touchpad or a flick, nor by a held scroll
    // bar. What rows fetch for themselves waits for it, so rows passing by ask for nothing.
    readonly property bool still: !moving && !bar.pressed

    // Builds the page afresh, shown from its top.
    function reload() {
        if (headerItem)
            headerItem.reload();
        atTop = true;
        positionViewAtBeginning();
    }

    // No row is current: a current row would be kept built wherever the list is.
    currentIndex: -1
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    pixelAligned: true
    model: pageItem && pageItem.rows ? pageItem.rows : null
    delegate: pageItem && pageItem.row ? pageItem.row : null

    header: Item {
        readonly property Item pageItem: pageLoader.item
        function reload() {
            pageLoader.active = false;
            pageLoader.active = true;
        }
        width: list.width
        height: list.pageTop + (pageLoader.item ? pageLoader.item.height : 0)
        Loader {
            id: pageLoader
            objectName: "routed"
            x: list.columnX
            y: list.pageTop
            width: list.columnWidth
            sourceComponent: list.page
        }
    }
    footer: Item {
        width: list.width
        height: (endLoader.item ? endLoader.item.height : 0) + list.pageBottom
        Loader {
            id: endLoader
            x: list.columnX
            width: list.columnWidth
            sourceComponent: list.pageItem && list.pageItem.end ? list.pageItem.end : null
        }
    }
    // A screen reader reads the page's end after its rows.
    Lumaret.FooterLast { view: list }

    // Blocks of the page that grow above the rows push the rows down where the top is in view; the
    // list itself keeps the rows in view still wherever else it stands. The origin also moves as
    // rows of other heights are built and dropped while the list is moved, and may say so before
    // the list's own move is heard: only a list that still stands where the top was follows it,
    // never one the user is moving away.
    property bool atTop: true
    property real topWas: 0
    onContentYChanged: atTop = contentY <= originY + 0.5
    onOriginYChanged: {
        if (atTop && still && Math.abs(contentY - topWas) <= 0.5)
            contentY = originY;
        topWas = originY;
    }

    ScrollBar.vertical: Lumaret.ScrollHandle {
        id: bar
        objectName: "scrollBar"
    }
}
