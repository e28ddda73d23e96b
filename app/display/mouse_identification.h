#pragma once
// Naming mice and recognising trackballs. A device name inside the program is
// lower-case text that carries "vid_xxxx&pid_xxxx" (hexadecimal), so that two
// interfaces of one device, or two devices of one model, share their key.
#include <cstdint>
#include <string>

struct InputDeviceInfo;

namespace lumetra {

// "vid_xxxx&pid_xxxx" cut from a lower-case name, else "".
std::string HidVidPidKey(const std::string& lowerName);
// The lower-case device name of an input device:
// "evdev:vid_046d&pid_c52b:<phys>" (phys: its place on the bus, else its node).
std::string MouseDeviceName(const InputDeviceInfo& device);
// The product text of an input device: its name, empty when the kernel found no
// maker or product string on the device and named it "HID vvvv:pppp" itself.
std::string MouseProductString(const InputDeviceInfo& device);
// The description for lists and logs: the product (with its maker in front
// when the product does not name it), else "VID xxxx PID yyyy", else "Mouse".
std::string MouseDescription(const std::string& manufacturer, const std::string& product,
                             const std::string& lowerName);
bool IsTrackballDevice(const std::string& name, const std::string& description);

}  // namespace lumetra
