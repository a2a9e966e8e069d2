import QtQuick
import QtQuick.Controls
import Lumaret.Indicator as Lumaret

// A page that scrolls as one list, the way Qt builds lists: the page's own blocks are the list's
// header, its one long list (past calls, findings, guests) the rows, and what comes after the
// rows the footer. The wheel, the touchpad, the keys, the scroll bar and the building of rows as
// they come into view are the ListView's own, with the keys of a desktop scroll area: Page Up and
// Page Down (and Space, Shift+Space) a page less a line, Home and End, Up and Down a line, unless
// what has the focus uses the key itself; Tab brings what it focuses into view (TabFocus).
//
// The page item (made from `page`) may declare `rows` (the model), `row` (the delegate), `end`
// (the blocks under the rows) and `heading` (the rows' heading, which takes the focus when the
// last row that had it goes). A row places itself in the page's column: `x: ListView.view.columnX`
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
        toTop();
    }

    // One line of the page's text, the step of the arrow keys.
    readonly property real lineStep: 20

    // Shows the page's true end. The list's length is an estimate while rows of other heights are
    // unbuilt, so its end is found by building the last rows, not by the length.
    function toEnd() {
        atTop = false;
        endKept = true;
        showEnd();
    }
    function toTop() {
        endKept = false;
        atTop = true;
        // A list without rows places nothing: its page alone is exactly as long as it says.
        if (count > 0)
            positionViewAtBeginning();
        else
            contentY = originY;
    }
    function showEnd() {
        if (count > 0)
            positionViewAtEnd();
        else
            contentY = Math.max(originY, originY + contentHeight - height);
    }
    // Moves the page to `y` within its bounds; at either end, to that end.
    function scrollTo(y) {
        if (y <= originY + 0.5) {
            toTop();
        } else if (y >= originY + contentHeight - height - 0.5) {
            toEnd();
        } else {
            place(function() { contentY = y; });
        }
    }
    // Moves the page as its own code asks (`move()`: a row shown where it was seen, say), neither
    // to its top nor to its end. Rows built at the new place move the origin before the list hears
    // of its own move, so a list that stood at its top would follow the origin back up there.
    function place(move) {
        atTop = false;
        endKept = false;
        move();
        atTop = contentY <= originY + 0.5;
    }
    // Put at its end, the list keeps it in view as the rows built there take their heights (laid
    // out a frame later) and its length changes with them, until it is moved.
    property bool endKept: false
    function keepEnd() {
        if (endKept)
            showEnd();
    }
    onContentHeightChanged: if (endKept) Qt.callLater(keepEnd)
    onMovingChanged: if (moving) endKept = false
    // A key the focused item left unused: the page moves as a desktop scroll area does. A text
    // field keeps these keys even where it does not use them.
    function scrollKey(event) {
        event.accepted = false;
        const focused = Window.activeFocusItem;
        if (focused && "cursorPosition" in focused)
            return;
        if (event.modifiers & (Qt.AltModifier | Qt.MetaModifier))
            return;
        const page = Math.max(lineStep, height - lineStep);
        const back = (event.modifiers & Qt.ShiftModifier) !== 0;
        switch (event.key) {
        case Qt.Key_PageDown: scrollTo(contentY + page); break;
        case Qt.Key_PageUp: scrollTo(contentY - page); break;
        case Qt.Key_Space: scrollTo(contentY + (back ? -page : page)); break;
        case Qt.Key_Down: scrollTo(contentY + lineStep); break;
        case Qt.Key_Up: scrollTo(contentY - lineStep); break;
        case Qt.Key_Home: toTop(); break;
        case Qt.Key_End: toEnd(); break;
        default: return;
        }
        event.accepted = true;
    }

    // The list holds the keyboard focus when nothing on its page does, so its keys work from the
    // start and after a click on the page.
    focus: true
    keyNavigationEnabled: false
    Keys.onPressed: event => scrollKey(event)
    // The named control that holds the focus while the page has no stop for it yet (the window's
    // item for the page): heard, where the list itself would not be.
    property alias focusHolder: tabFocus.holder
    Lumaret.TabFocus { id: tabFocus; list: list }
    // The page's first stop takes the focus, now or once the page has one.
    function focusFirstStop() {
        tabFocus.focusFirstStop();
    }

    // No row is current: a current row would be kept built wherever the list is, and it takes the
    // focus (a screen reader hears it) while the list holds it. A view makes its first row current
    // as it is handed another model, and builds it if it has a delegate: the rows are handed
    // without one, their current index cleared, and only then their delegate.
    currentIndex: -1
    boundsBehavior: Flickable.StopAtBounds
    flickableDirection: Flickable.VerticalFlick
    pixelAligned: true
    readonly property var pageRows: pageItem && pageItem.rows ? pageItem.rows : null
    readonly property Component pageRow: pageItem && pageItem.row ? pageItem.row : null
    function handRows() {
        // A page change tells of its rows and its delegate one after the other: handed once.
        if (model === pageRows && delegate === pageRow)
            return;
        delegate = null;
        model = pageRows;
        currentIndex = -1;
        delegate = pageRow;
        currentIndex = -1;
    }
    onPageRowsChanged: handRows()
    onPageRowChanged: handRows()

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
    // rows of other heights are built and dropped while the list is moved: a list the user is
    // moving away (the wheel, a flick, the held scroll bar) never follows it. A list standing at
    // its top follows it even where the list has shifted its own place first, as it does when a
    // page's blocks grow as they load: the page stays at its top rather than showing its end.
    property bool atTop: true
    onContentYChanged: atTop = contentY <= originY + 0.5
    onOriginYChanged: {
        if (atTop && still)
            contentY = originY;
        if (endKept)
            Qt.callLater(keepEnd);
    }

    ScrollBar.vertical: Lumaret.ScrollHandle {
        id: bar
        objectName: "scrollBar"
        // The handle held at the track's end shows the page's true end, as End does.
        readonly property bool atEnd: position + size >= 1 - 1e-6
        onPositionChanged: {
            if (pressed && atEnd)
                list.toEnd();
            else if (pressed)
                list.endKept = false;
        }
        onPressedChanged: if (!pressed && atEnd) list.toEnd()
    }
}
