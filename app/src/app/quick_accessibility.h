#pragma once

namespace vandrel {

// Qt Quick (6.4) reads an item's Accessible role and name through a look-up it makes once and
// keeps: made before Qt Quick's QML types are registered, it finds nothing, and every item shows
// assistive technology an unnamed "filler" for the rest of the run. The host's window is on the
// screen, and with a screen reader running already asked about, well before the library's
// engine first imports Qt Quick. So once accessibility is active (now, or when it becomes so)
// the types are registered at once, by a component of one line in an engine of its own.
void prepareQuickAccessibility();

} // namespace vandrel
