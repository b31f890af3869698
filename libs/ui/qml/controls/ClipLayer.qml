import QtQuick

// Makes a clipping view cut everything it scrolls away, also under the software renderer, which
// leaves line icons (shapes) unclipped at the view's edge. There the view is drawn through a
// layer; the layer's texture is opaque, so it starts with `color`, the colour the view stands on.
// The layer is on only while the content is larger than the view: there is nothing to cut
// otherwise, and the software renderer does not redraw a layer for every change of a text deep
// inside it (a view that fits shows its changes at once).
//
//   Flickable { id: view; clip: true; ...; ClipLayer { view: view; color: ThemePalette.surface } }
Rectangle {
    id: backdrop

    required property Item view

    parent: view
    z: -1
    width: view.width
    height: view.height
    visible: GraphicsInfo.api === GraphicsInfo.Software
             && (view.contentHeight > view.height || view.contentWidth > view.width)

    Binding {
        target: backdrop.view.layer
        property: "enabled"
        value: backdrop.visible
    }
}
