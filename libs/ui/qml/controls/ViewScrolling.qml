import QtQuick
import Zorvel.Ui

// How every scrolling view of the program moves for the user, given its Flickable (or ListView):
// - the mouse wheel over the view scrolls it by the program's wheel step per notch (a touchpad's
//   pixel delta as it comes), clamped to the content, without a flick; the view's own wheel
//   handling is not used, so every page and list scrolls alike. A turn the view cannot follow
//   (it is at that end, or its content fits) scrolls the nearest view around it that can (the
//   shell of a small window), so the wheel works anywhere over a scrolling area.
// - when the keyboard focus moves onto a control inside the view, the view scrolls the least
//   that shows the control with `focus_margin` free around it (a control taller than the view
//   shows from its top). A zero-sized focus element (a control's key element) counts as the
//   nearest enclosing item that has a size.
// PageScrollHost brings one for its view; a view without a page bar declares its own:
//
//   ListView { id: list; ... }
//   ViewScrolling { flickable: list }
Item {
    id: root

    property Flickable flickable: null
    property real focus_margin: 12
    // True while this element moves the view (its write of the view's offset).
    property bool moving: false
    readonly property bool overflow: flickable !== null && flickable.contentHeight > flickable.height

    // Invoked after every move this element made for the user.
    signal scrolled()

    width: 0
    height: 0
    visible: false

    function clamped(y: real): real {
        const view = flickable
        const first = view.originY
        const last = first + Math.max(view.contentHeight - view.height, 0)
        return Math.min(Math.max(y, first), last)
    }

    // Moves the view to content offset `y` (clamped); true when it moved.
    function scroll_to(y: real): bool {
        if (flickable === null)
            return false
        const target = clamped(y)
        if (Math.abs(target - flickable.contentY) < 0.001)
            return false
        flickable.cancelFlick()
        moving = true
        flickable.contentY = target
        moving = false
        scrolled()
        return true
    }

    // Pixels for a wheel turn: `angleDelta` counts eighths of a degree, 120 per notch.
    function wheel_pixels(wheel): real {
        if (wheel.pixelDelta.y !== 0)
            return wheel.pixelDelta.y
        return wheel.angleDelta.y / 120 * ScrollRule.wheel_step
    }

    // The item whose bounds stand for `item` in the view: itself, or the nearest enclosing item
    // with a size; null when `item` is not inside the view's content.
    function shown_item(item: Item): Item {
        if (flickable === null || item === null)
            return null
        const content = flickable.contentItem
        let shown = null
        for (let p = item; p !== null; p = p.parent) {
            if (p === content)
                return shown
            if (p === flickable)
                return null
            if (shown === null && p.width > 0 && p.height > 0)
                shown = p
        }
        return null
    }

    // The least move of an offset `at` of a view `length` long that shows [first, last).
    function least_move(at: real, length: real, first: real, last: real): real {
        if (last > at + length)
            at = last - length
        if (first < at)
            at = first
        return at
    }

    // Scrolls the least that shows `item` (inside the view's content) with the margin around it;
    // sideways too where the content is wider than the view.
    function bring_into_view(item: Item) {
        const shown = shown_item(item)
        if (shown === null || !flickable.visible || flickable.height <= 0)
            return
        const box = flickable.contentItem.mapFromItem(shown, 0, 0, shown.width, shown.height)
        if (flickable.contentWidth > flickable.width) {
            const x = least_move(flickable.contentX, flickable.width, box.x - focus_margin,
                                 box.x + box.width + focus_margin)
            const first = flickable.originX
            flickable.contentX = Math.min(Math.max(x, first), first + flickable.contentWidth - flickable.width)
        }
        scroll_to(least_move(flickable.contentY, flickable.height, box.y - focus_margin,
                             box.y + box.height + focus_margin))
    }

    // Scrolls the nearest enclosing view whose content is taller than it by `delta` wheel pixels;
    // true when one moved.
    function pass_on(delta: real): bool {
        for (let up = flickable.parent; up !== null; up = up.parent) {
            if (!(up instanceof Flickable) || !up.interactive || up.contentHeight <= up.height)
                continue
            const first = up.originY
            const target = Math.min(Math.max(up.contentY - delta, first), first + up.contentHeight - up.height)
            if (Math.abs(target - up.contentY) < 0.001)
                return false
            up.cancelFlick()
            up.contentY = target
            return true
        }
        return false
    }

    readonly property Item focus_item: Window.activeFocusItem
    onFocus_itemChanged: follow_later.restart()
    // After the focus change has been handled (and any layout it caused); gone with the view.
    Timer {
        id: follow_later
        interval: 0
        onTriggered: {
            if (root.focus_item !== null)
                root.bring_into_view(root.focus_item)
        }
    }

    WheelHandler {
        parent: root.flickable
        target: null
        enabled: root.flickable !== null && root.flickable.interactive && root.enabled
        orientation: Qt.Vertical
        onWheel: wheel => {
            const delta = root.wheel_pixels(wheel)
            if (delta !== 0 && !(root.overflow && root.scroll_to(root.flickable.contentY - delta)))
                root.pass_on(delta)
        }
    }
}
