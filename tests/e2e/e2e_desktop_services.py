"""The desktop's notification server and tray, faked for the end-to-end test on its private
session bus, in a process of their own:

- org.freedesktop.Notifications keeps what the program asks it to show; the test reads it with
  org.vandrel.E2E.Shown and clicks a notification with org.vandrel.E2E.Click (the default action,
  then the close that servers send after it);
- org.kde.StatusNotifierWatcher, with a host registered, so the program puts its tray item on the
  bus, where the test reads the item's tooltip and picture as a panel would;
- org.freedesktop.FileManager1 keeps the files and folders the program asks it to show; the test
  reads them with org.vandrel.E2E.Revealed.

Prints "desktop services: ready" once every name is owned.
"""

import json
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.vandrel.E2E">
    <method name="Shown"><arg type="s" direction="out"/></method>
    <method name="Click"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

FILE_MANAGER_XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
  <interface name="org.vandrel.E2E">
    <method name="Revealed"><arg type="s" direction="out"/></method>
  </interface>
</node>
"""

NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
FILE_MANAGER_PATH = "/org/freedesktop/FileManager1"
OWNED_NAMES = ("org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher", "org.freedesktop.FileManager1")
WATCHER_PATH = "/StatusNotifierWatcher"


class DesktopServices:
    def __init__(self, connection):
        self.connection = connection
        self.shown = []
        self.items = []
        self.revealed = []
        self.owned = set()

    # -- the notification server -------------------------------------------------------------

    def notifications_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("e2e", "vandrel", "1", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            ident = len(self.shown) + 1
            self.shown.append({"id": ident, "app": app, "summary": summary, "body": body,
                               "actions": list(actions), "hints": {k: str(v) for k, v in hints.items()},
                               "sender": sender})
            print(f"notify {ident}: {summary!r} {body!r}", flush=True)
            invocation.return_value(GLib.Variant("(u)", (ident,)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "Shown":
            invocation.return_value(GLib.Variant("(s)", (json.dumps(self.shown, ensure_ascii=False),)))
        elif method == "Click":
            (ident,) = parameters.unpack()
            self.emit_notification_signal("ActionInvoked", GLib.Variant("(us)", (ident, "default")))
            self.emit_notification_signal("NotificationClosed", GLib.Variant("(uu)", (ident, 2)))
            print(f"click {ident}", flush=True)
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def emit_notification_signal(self, name, parameters):
        self.connection.emit_signal(None, NOTIFICATIONS_PATH, "org.freedesktop.Notifications", name, parameters)

    # -- the tray ------------------------------------------------------------------------------

    def watcher_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            item = sender if not service or service.startswith("/") else service
            self.items.append(item)
            print(f"tray item {item}", flush=True)
            invocation.return_value(None)
            connection.emit_signal(None, WATCHER_PATH, "org.kde.StatusNotifierWatcher",
                                   "StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def watcher_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    # -- the file manager ----------------------------------------------------------------------

    def file_manager_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method in ("ShowItems", "ShowFolders", "ShowItemProperties"):
            uris, startup = parameters.unpack()
            self.revealed.append({"method": method, "uris": list(uris)})
            print(f"file manager {method}: {list(uris)}", flush=True)
            invocation.return_value(None)
        elif method == "Revealed":
            invocation.return_value(GLib.Variant("(s)", (json.dumps(self.revealed, ensure_ascii=False),)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    # -- start ---------------------------------------------------------------------------------

    def register(self):
        notifications = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML)
        for interface in notifications.interfaces:
            self.connection.register_object(NOTIFICATIONS_PATH, interface, self.notifications_call, None, None)
        watcher = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)
        self.connection.register_object(WATCHER_PATH, watcher.interfaces[0], self.watcher_call,
                                        self.watcher_property, None)
        file_manager = Gio.DBusNodeInfo.new_for_xml(FILE_MANAGER_XML)
        for interface in file_manager.interfaces:
            self.connection.register_object(FILE_MANAGER_PATH, interface, self.file_manager_call, None, None)
        for name in OWNED_NAMES:
            Gio.bus_own_name_on_connection(self.connection, name, Gio.BusNameOwnerFlags.NONE,
                                           self.name_acquired, self.name_lost)

    def name_acquired(self, connection, name):
        self.owned.add(name)
        if len(self.owned) == len(OWNED_NAMES):
            print("desktop services: ready", flush=True)

    @staticmethod
    def name_lost(connection, name):
        print(f"desktop services: lost {name}", flush=True)
        sys.exit(1)


def main():
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    services = DesktopServices(connection)
    services.register()
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
