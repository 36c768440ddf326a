// The disk service over UDisks2 on the system bus, in a module of its own:
// loaded (with Qt's D-Bus) only when a card is to be formatted or ejected,
// so that fotoferry-cli starts without Qt.
#include <sys/sysmacros.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QVariantMap>
#include <atomic>
#include <cerrno>
#include <vector>

#include "shell/disk_service.h"

namespace ff {
namespace {

constexpr char kService[] = "org.freedesktop.UDisks2";
constexpr char kManagerPath[] = "/org/freedesktop/UDisks2/Manager";
constexpr char kManager[] = "org.freedesktop.UDisks2.Manager";
constexpr char kBlock[] = "org.freedesktop.UDisks2.Block";
constexpr char kFilesystem[] = "org.freedesktop.UDisks2.Filesystem";
constexpr char kPartition[] = "org.freedesktop.UDisks2.Partition";
constexpr char kDrive[] = "org.freedesktop.UDisks2.Drive";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// The object path UDisks2 gives a block device that belongs to no drive.
constexpr char kNoObject[] = "/";
// Where libdbus looks for the system bus when DBUS_SYSTEM_BUS_ADDRESS is unset.
constexpr char kSystemBusAddress[] = "unix:path=/var/run/dbus/system_bus_socket";
constexpr int kLookupTimeoutMs = 25'000;
// Unmounting writes what the cache holds; powering off a slow card reader
// or stick waits for the device.
constexpr int kReleaseTimeoutMs = 5 * 60 * 1000;
constexpr int kFormatTimeoutMs = 24 * 60 * 60 * 1000;  // a full format of a large card is slow

// The device path of a Block "Device" property (a zero-terminated byte array).
std::string DevicePath(const QVariant& value) {
  QByteArray bytes = value.toByteArray();
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  return bytes.toStdString();
}

// The paths of a Filesystem "MountPoints" property (an array of
// zero-terminated byte arrays).
std::vector<std::string> MountPointsOf(const QVariant& value) {
  std::vector<QByteArray> arrays;
  if (value.canConvert<QDBusArgument>()) {
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
      QByteArray bytes;
      argument >> bytes;
      arrays.push_back(bytes);
    }
    argument.endArray();
  } else {
    for (const QVariant& item : value.toList()) arrays.push_back(item.toByteArray());
  }
  std::vector<std::string> paths;
  for (const QByteArray& bytes : arrays)
    if (std::string path = DevicePath(bytes); !path.empty()) paths.push_back(std::move(path));
  return paths;
}

QString ObjectPathOf(const QVariant& value) { return value.value<QDBusObjectPath>().path(); }

// The errno value that stands closest to a UDisks2 error.
int ErrnoOf(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  if (name.endsWith(QStringLiteral(".DeviceBusy")) ||
      reply.errorMessage().contains(QStringLiteral("busy"), Qt::CaseInsensitive))
    return EBUSY;
  if (name.contains(QStringLiteral("NotAuthorized"))) return EACCES;
  return EIO;
}

bool IsError(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ErrorMessage; }

class UDisks2Service : public DiskService {
 public:
  UDisks2Service() = default;
  UDisks2Service(const UDisks2Service&) = delete;
  UDisks2Service& operator=(const UDisks2Service&) = delete;
  ~UDisks2Service() override {
    if (!connection_.isEmpty()) QDBusConnection::disconnectFromBus(connection_);
  }

  bool Available() override {
    QDBusConnection bus = Bus();
    if (!bus.isConnected() || !bus.interface()) return false;
    if (bus.interface()->isServiceRegistered(kService)) return true;
    // The bus starts it on the first call when it is installed.
    const QDBusReply<QStringList> names =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return names.isValid() && names.value().contains(QString::fromLatin1(kService));
  }

  std::optional<FormatVolume> FindVolume(const MountEntry& mount) override {
    const quint64 number = makedev(mount.major, mount.minor);
    for (const QString& path : BlockDevices()) {
      const std::optional<QVariantMap> block = Properties(path, kBlock);
      if (!block) continue;
      const QVariantMap& props = *block;
      const std::string device = DevicePath(props.value(QStringLiteral("Device")));
      const bool matches = mount.major != 0
                               ? props.value(QStringLiteral("DeviceNumber")).toULongLong() == number
                               : device == mount.source;
      if (!matches) continue;
      FormatVolume volume;
      volume.id = path.toStdString();
      volume.device = device;
      volume.fsType = props.value(QStringLiteral("IdType")).toString().toStdString();
      volume.label = props.value(QStringLiteral("IdLabel")).toString().toStdString();
      volume.size = props.value(QStringLiteral("Size")).toULongLong();
      volume.systemDevice = props.value(QStringLiteral("HintSystem")).toBool();
      if (volume.fsType.empty()) volume.fsType = mount.fsType;
      return volume;
    }
    return std::nullopt;
  }

  bool Format(const FormatVolume& volume, bool full, std::string& error) override {
    const QString path = QString::fromStdString(volume.id);
    if (volume.fsType.empty()) {
      error = "the file system type of " + volume.device + " is not known";
      return false;
    }
    QDBusMessage unmount =
        QDBusMessage::createMethodCall(kService, path, kFilesystem, QStringLiteral("Unmount"));
    unmount << QVariantMap();
    const QDBusMessage unmounted = Call(unmount, kLookupTimeoutMs);
    if (unmounted.type() == QDBusMessage::ErrorMessage &&
        !unmounted.errorName().endsWith(QStringLiteral("NotMounted"))) {
      error = unmounted.errorMessage().toStdString();
      return false;
    }
    QVariantMap options;
    options.insert(QStringLiteral("label"), QString::fromStdString(volume.label));
    if (full) options.insert(QStringLiteral("erase"), QStringLiteral("zero"));
    QDBusMessage format =
        QDBusMessage::createMethodCall(kService, path, kBlock, QStringLiteral("Format"));
    format << QString::fromStdString(volume.fsType) << options;
    const QDBusMessage formatted = Call(format, kFormatTimeoutMs);
    if (formatted.type() == QDBusMessage::ErrorMessage) {
      error = formatted.errorMessage().toStdString();
      return false;
    }
    // The card is back where the desktop mounts cards; a failure here leaves
    // it formatted but unmounted, which the desktop shows.
    QDBusMessage mountAgain =
        QDBusMessage::createMethodCall(kService, path, kFilesystem, QStringLiteral("Mount"));
    mountAgain << QVariantMap();
    Call(mountAgain, kLookupTimeoutMs);
    return true;
  }

  Status ReleaseDrive(const FormatVolume& volume, CardRelease& released) override {
    released = CardRelease::Kept;
    const QString card = QString::fromStdString(volume.id);
    const std::optional<QVariantMap> block = Properties(card, kBlock);
    if (!block)
      return Status(ENODEV, volume.device,
                    "The disk service no longer knows " + volume.device + ".");
    const QString drive = ObjectPathOf(block->value(QStringLiteral("Drive")));
    const bool hasDrive = !drive.isEmpty() && drive != QLatin1String(kNoObject);
    std::vector<QString> members{card};
    const QString disk = hasDrive ? QString() : DiskOf(card);
    for (const QString& other : BlockDevices()) {
      if (other == card) continue;
      const bool same = hasDrive ? ObjectPathOf(Properties(other, kBlock)
                                                    .value_or(QVariantMap())
                                                    .value(QStringLiteral("Drive"))) == drive
                                 : DiskOf(other) == disk;
      if (same) members.push_back(other);
    }
    // Every file system first: a drive powered off under a mounted one
    // loses what its cache still held.
    for (const QString& member : members) {
      const std::optional<QVariantMap> filesystem = Properties(member, kFilesystem);
      if (!filesystem) continue;
      const std::vector<std::string> mountPoints =
          MountPointsOf(filesystem->value(QStringLiteral("MountPoints")));
      // A file system mounted at two places may need an unmount for each.
      for (const std::string& mountPoint : mountPoints) {
        const QDBusMessage reply = Invoke(member, kFilesystem, "Unmount");
        if (!IsError(reply)) continue;
        if (reply.errorName().endsWith(QStringLiteral("NotMounted"))) break;
        return Status(ErrnoOf(reply), mountPoint, reply.errorMessage().toStdString());
      }
    }
    released = CardRelease::Unmounted;
    if (!hasDrive) return {};
    const QVariantMap props = Properties(drive, kDrive).value_or(QVariantMap());
    if (props.value(QStringLiteral("CanPowerOff")).toBool()) {
      const QDBusMessage reply = Invoke(drive, kDrive, "PowerOff");
      if (IsError(reply))
        return Status(ErrnoOf(reply), volume.device,
                      "The drive was not powered off: " + reply.errorMessage().toStdString());
      released = CardRelease::PoweredOff;
    } else if (props.value(QStringLiteral("Ejectable")).toBool()) {
      const QDBusMessage reply = Invoke(drive, kDrive, "Eject");
      if (IsError(reply))
        return Status(ErrnoOf(reply), volume.device,
                      "The medium was not ejected: " + reply.errorMessage().toStdString());
      released = CardRelease::Ejected;
    }
    return {};
  }

 private:
  std::vector<QString> BlockDevices() {
    QDBusMessage list = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                       QStringLiteral("GetBlockDevices"));
    list << QVariantMap();
    const QDBusReply<QList<QDBusObjectPath>> blocks = Call(list, kLookupTimeoutMs);
    std::vector<QString> paths;
    if (blocks.isValid())
      for (const QDBusObjectPath& path : blocks.value()) paths.push_back(path.path());
    return paths;
  }

  // The properties of interface on object; nullopt where the object does
  // not have the interface (or the service did not answer).
  std::optional<QVariantMap> Properties(const QString& object, const char* interface) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(kService, object, kProperties, QStringLiteral("GetAll"));
    get << QString::fromLatin1(interface);
    const QDBusReply<QVariantMap> reply = Call(get, kLookupTimeoutMs);
    if (!reply.isValid()) return std::nullopt;
    return reply.value();
  }

  // The whole disk a drive-less block device belongs to: the table of a
  // partition, else the device itself.
  QString DiskOf(const QString& block) {
    const std::optional<QVariantMap> partition = Properties(block, kPartition);
    const QString table =
        partition ? ObjectPathOf(partition->value(QStringLiteral("Table"))) : QString();
    return table.isEmpty() || table == QLatin1String(kNoObject) ? block : table;
  }

  // Calls a method of UDisks2 that takes only options, with none.
  QDBusMessage Invoke(const QString& object, const char* interface, const char* method) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, object, interface, QString::fromLatin1(method));
    call << QVariantMap();
    return Call(call, kReleaseTimeoutMs);
  }

  // Waits for the reply; with an application object it keeps windows
  // painted meanwhile but takes no user input.
  QDBusMessage Call(const QDBusMessage& message, int timeoutMs) {
    QDBusPendingCall pending = Bus().asyncCall(message, timeoutMs);
    if (QCoreApplication::instance() && !pending.isFinished()) {
      QDBusPendingCallWatcher watcher(pending);
      QEventLoop loop;
      QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
      if (!watcher.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    pending.waitForFinished();
    return pending.reply();
  }

  // A connection of this service's own, made on first use (a component that
  // never formats or ejects never touches the bus) to the bus that
  // DBUS_SYSTEM_BUS_ADDRESS names now: Qt's shared system bus connection
  // keeps the address it was first made with, and its failure, for the
  // process's life.
  QDBusConnection Bus() {
    if (connection_.isEmpty()) {
      static std::atomic<unsigned> made{0};
      connection_ = QStringLiteral("fotoferry-udisks2-%1").arg(++made);
      const QByteArray address = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
      return QDBusConnection::connectToBus(address.isEmpty()
                                               ? QString::fromLatin1(kSystemBusAddress)
                                               : QString::fromLocal8Bit(address),
                                           connection_);
    }
    return QDBusConnection(connection_);
  }

  QString connection_;
};

}  // namespace

}  // namespace ff

// The module's one entry: a new service, owned by the caller, which keeps
// the module loaded while it lives.
extern "C" __attribute__((visibility("default"))) ff::DiskService* ff_make_udisks2_service() {
  return new ff::UDisks2Service();
}
