import QtQuick
import Zorvel.Ui

// Where the keyboard focus of a window may be. The layers are the ModalLayer children of `scope`
// (the window-wide key scope), bottom to top. The topmost open one is the focus layer: the focus
// stays inside it (only what lies outside `scope`, a popup's key scope or a file dialog, may take
// it meanwhile). The topmost open one that hides the window is the modal layer, which assistive
// technology alone sees.
//
// Whenever a key or a click has been handled, one shown control holds the focus:
// - a layer that opens puts it on its `first_focus` (a confirmation's safe button) where it
//   declares one, else on its first Tab stop;
// - each layer (and the window below them all) remembers its last focused control; when the
//   focus falls out of a layer (a nested dialog or a popup closed, the focused control was
//   disabled, hidden or removed) it goes back into the layer: to that control, else to the
//   next control after the place where it was, round within the page it was on
//   (next_control); Tab never runs off a layer's end: the layer's guards hand it round
//   (ModalLayer.qml);
// - the window below the layers gets its first control when nothing of it was focused before:
//   at start-up, and when the layer over it closes (a finished first-run wizard).
// Zero-wide guards at a layer's ends (TabWrapGuard, `focus_guard`) are no controls: the rules
// pass over them.
QtObject {
    id: trap

    required property Window window
    // The window-wide key scope: every layer is its child.
    required property Item scope
    // The item whose children are the window's pages (the side bar, the page area): past the end
    // of one, the focus goes round within it.
    property Item pages: null

    readonly property var layers: Array.from(scope.children).filter(child => child instanceof ModalLayer)
    readonly property Item focus_layer: topmost(layers)
    readonly property Item modal_layer: topmost(layers.filter(layer => layer.hides_window))

    // [layer (null: the window below every layer), last focused control, its enclosing items
    // from its parent up to the layer] triples.
    property var memory: []

    function topmost(slots) {
        for (let i = slots.length - 1; i >= 0; --i) {
            if (slots[i].open_item)
                return slots[i].open_item
        }
        return null
    }
    function inside(item, layer): bool {
        for (let up = item; up; up = up.parent) {
            if (up === layer)
                return true
        }
        return false
    }
    function remembered(layer) {
        return memory.find(entry => entry[0] === layer) || null
    }
    function remember(layer, item) {
        const open = layers.map(slot => slot.open_item).filter(open_layer => open_layer)
        const kept = memory.filter(entry => entry[0] !== layer && entry[0] && open.indexOf(entry[0]) >= 0)
        const base = layer ? memory.find(entry => entry[0] === null) : undefined
        const within = layer ? layer : scope
        const enclosing = []
        for (let up = item.parent; up && up !== within; up = up.parent)
            enclosing.push(up)
        memory = (base ? [base] : []).concat(kept, [[layer, item, enclosing]])
    }
    // Where Qt puts the focus when the focused control goes away or is disabled is the focus
    // scope around it (a loader, a FocusScope, a dialog's own box), no Tab stop itself. Those, a
    // layer's loader, the window, a guard and a hidden item hold no control.
    function holds_no_control(item, layer): bool {
        if (item === scope || item === window.contentItem || item === layer || item.focus_guard === true
                || !item.visible)
            return true
        if (item.activeFocusOnTab)
            return false
        if (item instanceof FocusScope || layers.indexOf(item) >= 0)
            return true
        const entry = remembered(layer)
        return entry !== null && entry[2].indexOf(item) >= 0 && FocusScopes.is_scope(item)
    }
    // The first Tab stop from `from` on (`forward`) or back, passing over guards; null when it
    // lies outside `within`. The focus chain is a ring: a full turn ends the walk.
    function stop_from(from, forward: bool, within) {
        let stop = from.nextItemInFocusChain(forward)
        const guard = stop
        while (stop && stop !== from && stop.focus_guard === true) {
            stop = stop.nextItemInFocusChain(forward)
            if (stop === guard)
                return null
        }
        return stop && stop !== from && stop.focus_guard !== true && inside(stop, within) ? stop : null
    }
    // The first Tab stop after everything inside `item`, passing over guards; null when it lies
    // outside `within`.
    function stop_after(item, within) {
        const first = stop_from(item, true, within)
        let stop = first
        while (stop && inside(stop, item)) {
            stop = stop_from(stop, true, within)
            if (stop === first)
                return null
        }
        return stop
    }
    // The first (or last) Tab stop inside `layer`.
    function end_stop(layer, last: bool) {
        const first = stop_from(layer, true, layer)
        if (!first || !last)
            return first
        let stop = first
        for (;;) {
            const next = stop_from(stop, true, layer)
            if (!next || next === first)
                return stop
            stop = next
        }
    }
    // Where the focus goes when the remembered control `entry[1]` can no longer hold it: the next
    // Tab stop after its place, found from the nearest enclosing item that is still there and
    // shown, going outwards; past the end of the page it was on (a scrolling view, one of the
    // window's pages) or of its layer, round to that page's first control.
    function next_control(entry, within) {
        const chain = [entry[1]].concat(entry[2])
        for (let i = 1; i < chain.length; ++i) {
            const part = chain[i]
            if (!inside(part, within) || !part.visible)
                continue
            const child = chain[i - 1]
            const after = inside(child, part) ? stop_after(child, part) : null
            if (after)
                return after
            const page = part instanceof Flickable || (within === scope && pages && part.parent === pages)
            const first = page ? stop_from(part, true, part) : null
            if (first)
                return first
        }
        return stop_from(within, true, within)
    }
    // The control a layer that has just opened gives the focus to.
    function opening_focus(layer) {
        const wanted = layer.first_focus
        if (wanted && wanted.visible && wanted.enabled && inside(wanted, layer))
            return wanted
        return end_stop(layer, false)
    }

    function keep_focus() {
        const item = window.activeFocusItem
        // Nothing focused (the window is inactive or just being activated), or the focus is
        // outside the pages and overlays: a popup's keys, the file dialog.
        if (!item || (item !== window.contentItem && !inside(item, scope)))
            return
        const layer = focus_layer
        const within = layer ? layer : scope
        const entry = remembered(layer)
        const last = entry ? entry[1] : null
        const fallen = holds_no_control(item, layer)
        const escaped = fallen || (layer !== null && !inside(item, layer))
        if (!escaped) {
            remember(layer, item)
            return
        }
        let target = null
        if (last && inside(last, within) && last !== item && last.visible && last.enabled) {
            target = last
        } else if (entry) {
            target = next_control(entry, within)
        } else if (layer) {
            // Nothing focused in the layer yet: it has just opened.
            target = opening_focus(layer)
        } else {
            // Nothing of the window had the focus before: start-up, or the layer over it closed.
            target = stop_from(scope, true, scope)
        }
        if (target)
            target.forceActiveFocus(Qt.OtherFocusReason)
    }
    // Every control that takes the focus is remembered at once, so a control that goes away
    // before keep_focus runs (a key that removes the button it pressed) still says where it was.
    function note_focus() {
        const item = window.activeFocusItem
        if (!item || !inside(item, scope))
            return
        const layer = focus_layer
        const in_layer = layer ? inside(item, layer) : !layers.some(slot => inside(item, slot))
        if (in_layer && !holds_no_control(item, layer))
            remember(layer, item)
    }

    property Connections watch: Connections {
        target: trap.window
        function onActiveFocusItemChanged() {
            trap.note_focus()
            Qt.callLater(trap.keep_focus)
        }
    }
    onFocus_layerChanged: Qt.callLater(keep_focus)
}
