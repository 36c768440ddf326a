'''A UDisks2 for tests (a python-dbusmock template): the block devices and
drives that the parameters describe, on the system bus.

Parameters (JSON):
  drives: [{"name": "card", "CanPowerOff": true, "Ejectable": false}]
  blocks: [{"name": "sdb1", "drive": "card", "major": 8, "minor": 17,
            "label": "EOS_DIGITAL", "table": "sdb", "mounted": "/media/u/EOS",
            "busy": false, "system": false}]
A block without "drive" belongs to none (Drive "/"), as a loop device; one
with "mounted" has a file system mounted there; "table" names the block of
the disk a partition lies on; a "busy" file system refuses to unmount.

Every Unmount, PowerOff and Eject is written to the log as
"<time> CALL <object path> <method>", in the order they came. A drive
refuses PowerOff and Eject while one of its file systems is mounted, as
UDisks2 does.
'''
import os

import dbus

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2/Manager'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True

ERROR = 'org.freedesktop.UDisks2.Error.'
BLOCK = 'org.freedesktop.UDisks2.Block'
FILESYSTEM = 'org.freedesktop.UDisks2.Filesystem'
PARTITION = 'org.freedesktop.UDisks2.Partition'
DRIVE = 'org.freedesktop.UDisks2.Drive'


def block_path(name):
    return '/org/freedesktop/UDisks2/block_devices/' + name if name else '/'


def drive_path(name):
    return '/org/freedesktop/UDisks2/drives/' + name if name else '/'


def zero_terminated(text):
    return dbus.ByteArray(text.encode() + b'\0')


def load(mock, parameters):
    blocks = parameters.get('blocks', [])
    drives = parameters.get('drives', [])
    mock.AddMethod(MAIN_IFACE, 'GetBlockDevices', 'a{sv}', 'ao',
                   lambda self, options: [dbus.ObjectPath(block_path(b['name'])) for b in blocks])

    objects_ = {}

    def mounted_on(drive):
        return [b['name'] for b in blocks
                if b.get('drive') == drive and objects_[block_path(b['name'])].props.get(
                    FILESYSTEM, {}).get('MountPoints')]

    def unmount(self, options):
        self.log(f'CALL {self.path} Unmount')
        described = self.described
        filesystem = self.props[FILESYSTEM]
        if not filesystem['MountPoints']:
            raise dbus.exceptions.DBusException(f'{described["device"]} is not mounted',
                                                name=ERROR + 'NotMounted')
        if described.get('busy'):
            raise dbus.exceptions.DBusException(
                f'Error unmounting {described["device"]}: target is busy', name=ERROR + 'DeviceBusy')
        filesystem['MountPoints'] = dbus.Array([], signature='ay')

    def drive_method(method):
        def call(self, options):
            self.log(f'CALL {self.path} {method}')
            still = mounted_on(self.described['name'])
            if still:
                raise dbus.exceptions.DBusException(
                    f'Error {method}: /dev/{still[0]} is mounted', name=ERROR + 'DeviceBusy')
            if self.described.get(method + 'Fails'):
                raise dbus.exceptions.DBusException(f'Error {method}: the device did not answer',
                                                    name=ERROR + 'Failed')
        return call

    for described in drives:
        path = drive_path(described['name'])
        mock.AddObject(path, DRIVE, {
            'CanPowerOff': dbus.Boolean(described.get('CanPowerOff', False)),
            'Ejectable': dbus.Boolean(described.get('Ejectable', False)),
            'Removable': dbus.Boolean(True),
        }, [])
        drive = mock_objects()[path]
        drive.described = described
        drive.AddMethod(DRIVE, 'PowerOff', 'a{sv}', '', drive_method('PowerOff'))
        drive.AddMethod(DRIVE, 'Eject', 'a{sv}', '', drive_method('Eject'))

    for described in blocks:
        path = block_path(described['name'])
        described['device'] = '/dev/' + described['name']
        mock.AddObject(path, BLOCK, {
            'Device': zero_terminated(described['device']),
            'DeviceNumber': dbus.UInt64(os.makedev(described.get('major', 0), described.get('minor', 0))),
            'Drive': dbus.ObjectPath(drive_path(described.get('drive'))),
            'IdLabel': dbus.String(described.get('label', '')),
            'IdType': dbus.String('vfat' if 'mounted' in described else ''),
            'Size': dbus.UInt64(8 << 30),
            'HintSystem': dbus.Boolean(described.get('system', False)),
        }, [])
        block = mock_objects()[path]
        block.described = described
        objects_[path] = block
        if 'table' in described:
            block.AddProperties(PARTITION, {'Table': dbus.ObjectPath(block_path(described['table']))})
        if 'mounted' in described:
            points = [zero_terminated(described['mounted'])] if described['mounted'] else []
            block.AddProperties(FILESYSTEM, {'MountPoints': dbus.Array(points, signature='ay')})
            block.AddMethod(FILESYSTEM, 'Unmount', 'a{sv}', '', unmount)


def mock_objects():
    from dbusmock import mockobject  # pylint: disable=import-outside-toplevel
    return mockobject.objects
