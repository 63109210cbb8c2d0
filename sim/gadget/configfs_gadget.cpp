/*
 * Builds a USB gadget as a tree of configfs folders, attribute files and links, and takes it apart
 * again. create() makes the gadget's folder, its ID and string attributes, one configuration, and
 * one function folder per GadgetFunction linked into that configuration, recording each folder and
 * link in made_. bind() and unbind() write the controller name to the UDC attribute, and remove()
 * undoes made_ in reverse. deviceControllers() lists the controllers found under a class folder in
 * numeric order.
 */
#include "configfs_gadget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bytes.h"

namespace {

std::string systemError(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Four hex digits with a 0x prefix, e.g. 0x4d gives "0x004d", the form the ID attributes are
// written in.
std::string hex4(unsigned v) {
    return strFormat("0x%04x", v);
}

// The text of a one-line attribute, without its line end.
std::string readLine(const std::string& path) {
    // A missing or unreadable file yields an empty string, which create() then reports as having
    // no device number.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Deletes only regular files, checked with lstat so a link is never followed; subfolders and dot
// entries are left for the caller's rmdir.
void removePlainFiles(const std::string& dir) {
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string p = dir + "/" + e->d_name;
            struct stat st {};
            if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ::unlink(p.c_str());
        }
        ::closedir(d);
    }
}

}  // namespace

ConfigfsGadget::ConfigfsGadget(std::string root, std::string name)
    : root_(std::move(root)), dir_(root_ + "/" + name) {}

bool ConfigfsGadget::makeDir(const std::string& path, std::string& error) {
    // Only folders this call made are recorded, so a folder that already existed (EEXIST) is never
    // removed by remove().
    if (::mkdir(path.c_str(), 0755) != 0) {
        error = systemError("cannot make " + path, errno);
        return false;
    }
    made_.push_back(path);
    return true;
}

bool ConfigfsGadget::writeFile(const std::string& path, const std::string& bytes,
                               std::string& error) {
    // One write call: configfs takes an attribute's value from a single write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = systemError("cannot write " + path, errno);
        return false;
    }
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // errno is saved before close() can change it; a short write with no error is reported as EIO
    // instead.
    const int saved = errno;
    ::close(fd);
    if (n != ssize_t(bytes.size())) {
        error = systemError("cannot write " + path, n < 0 ? saved : EIO);
        return false;
    }
    return true;
}

bool ConfigfsGadget::create(const SimDeviceDescription& desc,
                            const std::vector<GadgetFunction>& functions, std::string& error) {
    // Every failure path returns through here, so a half-made gadget never stays behind; the
    // unbind inside remove() does nothing here since nothing is bound yet.
    auto fail = [this] {
        remove();
        return false;
    };
    if (!makeDir(dir_, error))
        return fail();
    const std::string str = dir_ + "/strings/0x409";
    const std::string config = dir_ + "/configs/c.1";
    if (!writeFile(dir_ + "/idVendor", hex4(desc.vid) + "\n", error) ||
        !writeFile(dir_ + "/idProduct", hex4(desc.pid) + "\n", error) ||
        !writeFile(dir_ + "/bcdDevice", "0x0100\n", error) ||
        !writeFile(dir_ + "/bcdUSB", "0x0200\n", error) || !makeDir(str, error) ||
        !writeFile(str + "/manufacturer", desc.manufacturer + "\n", error) ||
        !writeFile(str + "/product", desc.product + "\n", error))
        return fail();
    // Without a serial number the device has no serial string at all.
    if (!desc.serial.empty() && !writeFile(str + "/serialnumber", desc.serial + "\n", error))
        return fail();
    if (!makeDir(config, error) || !makeDir(config + "/strings/0x409", error) ||
        !writeFile(config + "/strings/0x409/configuration", "DFU\n", error) ||
        !writeFile(config + "/MaxPower", "100\n", error))
        return fail();

    // The index is both the folder suffix and the interface number: functions[2] becomes hid.if2
    // or Loopback.if2.
    for (size_t i = 0; i < functions.size(); ++i) {
        const GadgetFunction& f = functions[i];
        const std::string name = (f.hid ? "hid.if" : "Loopback.if") + std::to_string(i);
        const std::string fn = dir_ + "/functions/" + name;
        // A loopback function gets only its folder; no attribute is written for it.
        if (!f.hid && !makeDir(fn, error))
            return fail();
        if (f.hid &&
            (!makeDir(fn, error) ||
             !writeFile(fn + "/protocol", std::to_string(f.protocol) + "\n", error) ||
            !writeFile(fn + "/subclass", std::to_string(f.subclass) + "\n", error) ||
            !writeFile(fn + "/report_length", std::to_string(f.report_length) + "\n", error) ||
             !writeFile(fn + "/report_desc",
                        std::string(f.report_desc.begin(), f.report_desc.end()), error)))
            return fail();
        const std::string link = config + "/" + name;
        // Linking the function folder into c.1 places it in the configuration; the link is
        // recorded so remove() unlinks it before removing the function folder.
        if (::symlink(fn.c_str(), link.c_str()) != 0) {
            error = systemError("cannot link " + link, errno);
            return fail();
        }
        made_.push_back(link);
        if (f.vendor) {
            // "major:minor"; the kernel names the node after its minor.
            const std::string dev = readLine(fn + "/dev");
            // For example, "243:2" gives /dev/hidg2; a value without a colon fails the whole
            // create.
            const size_t colon = dev.find(':');
            if (colon == std::string::npos) {
                error = "no device number in " + fn + "/dev";
                return fail();
            }
            vendor_node_ = "/dev/hidg" + dev.substr(colon + 1);
            vendor_interface_ = int(i);
        }
    }
    return true;
}

bool ConfigfsGadget::bind(const std::string& udc, std::string& error) {
    if (!writeFile(dir_ + "/UDC", udc + "\n", error))
        return false;
    // udc_ is set only after the write succeeded, so after a failed bind, bound() stays false and
    // unbind() does nothing.
    udc_ = udc;
    return true;
}

bool ConfigfsGadget::unbind(std::string& error) {
    if (udc_.empty())
        return true;
    // An empty line in UDC detaches the gadget from its controller.
    if (!writeFile(dir_ + "/UDC", "\n", error))
        return false;
    udc_.clear();
    return true;
}

void ConfigfsGadget::remove() {
    std::string ignored;
    unbind(ignored);
    // Reverse order removes links before the functions they point at, and inner folders before
    // their parents; entries already gone are skipped.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
        struct stat st {};
        if (::lstat(it->c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            ::unlink(it->c_str());
        } else if (::rmdir(it->c_str()) != 0 && errno == ENOTEMPTY) {
            // Not configfs (a test's folder tree): the attributes are plain files.
            removePlainFiles(*it);
            ::rmdir(it->c_str());
        }
    }
    // Once made_ is cleared, a second call does nothing beyond the unbind, which is then a no-op.
    made_.clear();
}

std::vector<std::string> deviceControllers(const std::string& classRoot) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(classRoot.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        }
        ::closedir(d);
    }
    // By name, a trailing number compared as a number.
    auto split = [](const std::string& s) {
        // For example, "dummy_udc.10" splits into ("dummy_udc.", 10), so it sorts after
        // ("dummy_udc.", 2); a name without trailing digits gets 0, and one made only of digits
        // gets an empty prefix.
        size_t p = s.find_last_not_of("0123456789");
        p = p == std::string::npos ? 0 : p + 1;
        const unsigned long n = p < s.size() ? std::stoul(s.substr(p)) : 0;
        return std::make_pair(s.substr(0, p), n);
    };
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return split(a) < split(b); });
    return names;
}
