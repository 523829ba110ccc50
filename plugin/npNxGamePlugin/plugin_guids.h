// The fixed GUIDs of the control, its type library and application id.
#pragma once

#include <windows.h>

namespace hm {

// {7D875238-DC94-4581-941F-9EDCFFCFD0B8}
constexpr CLSID kControlClsid = {0x7D875238, 0xDC94, 0x4581, {0x94, 0x1F, 0x9E, 0xDC, 0xFF, 0xCF, 0xD0, 0xB8}};
// {19DCE4BC-4526-405A-8819-EE9DF0BD7ECB}
constexpr GUID kTypeLibId = {0x19DCE4BC, 0x4526, 0x405A, {0x88, 0x19, 0xEE, 0x9D, 0xF0, 0xBD, 0x7E, 0xCB}};

constexpr wchar_t kControlClsidText[] = L"{7D875238-DC94-4581-941F-9EDCFFCFD0B8}";
constexpr wchar_t kTypeLibIdText[] = L"{19DCE4BC-4526-405A-8819-EE9DF0BD7ECB}";
constexpr wchar_t kAppIdText[] = L"{3C917FC3-46CA-4742-9BB2-0D53395D9F88}";

}  // namespace hm
