#!/usr/bin/python3
"""A stand-in for the desktop's tray host, on the session bus.

`serve FILE`: owns org.kde.StatusNotifierWatcher, accepts every item that
registers and appends "<sender> <service>" to FILE; prints "owned" once the
name is held.

The other commands act on the item registered last in FILE, as a tray host
would through the item's menu (com.canonical.dbusmenu):
  `layout FILE`: one line per menu entry, "<id>|<label>|<1 or 0 for enabled>",
  or "<id>|-" for a separator;
  `click FILE LABEL`: the "clicked" event on the entry with that label;
  `activate FILE`: the icon's secondary activation.
"""

import sys

from gi.repository import Gio, GLib

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<property name="ProtocolVersion" type="i" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
<signal name="StatusNotifierItemRegistered"><arg type="s" name="service"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s" name="service"/></signal>
<signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def serve(record):
    items = []
    node = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML)

    def on_call(conn, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            items.append(service)
            with open(record, "a", encoding="utf-8") as f:
                f.write(f"{sender} {service}\n")
            conn.emit_signal(None, path, interface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def on_get(conn, sender, path, interface, name):
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("as", items)

    def on_bus(conn, name):
        conn.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)

    def on_name(conn, name):
        print("owned", flush=True)

    def on_lost(conn, name):
        print("could not own the watcher's name", file=sys.stderr, flush=True)
        sys.exit(1)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, on_lost)
    GLib.MainLoop().run()


def last_item(record):
    with open(record, encoding="utf-8") as f:
        lines = [line.split() for line in f if line.strip()]
    if not lines:
        sys.exit("no item registered")
    sender, service = lines[-1]
    # An item names either its object path on its own connection, or a bus
    # name with the protocol's default path.
    return (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")


def call(bus, name, path, interface, method, args, reply):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE,
                         5000, None).unpack()


def menu_entries(bus, name, path):
    menu = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (ITEM, "Menu")),
                "(v)")[0]
    _, root = call(bus, name, menu, MENU, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    entries = []
    for child in root[2]:
        entry_id, props, _ = child
        if props.get("visible", True) is False:
            continue
        entries.append((entry_id, props))
    return menu, entries


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    command, record = sys.argv[1], sys.argv[2]
    if command == "serve":
        serve(record)
        return
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    name, path = last_item(record)
    if command == "activate":
        call(bus, name, path, ITEM, "SecondaryActivate", GLib.Variant("(ii)", (0, 0)), "()")
        return
    menu, entries = menu_entries(bus, name, path)
    if command == "layout":
        for entry_id, props in entries:
            if props.get("type") == "separator":
                print(f"{entry_id}|-")
            else:
                print(f"{entry_id}|{props.get('label', '')}|{0 if props.get('enabled', True) is False else 1}")
        return
    if command == "click":
        wanted = sys.argv[3]
        for entry_id, props in entries:
            if props.get("label") == wanted:
                call(bus, name, menu, MENU, "Event", GLib.Variant("(isvu)", (entry_id, "clicked", GLib.Variant("i", 0), 0)),
                     "()")
                return
        sys.exit(f"no menu entry labelled {wanted!r}")
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
