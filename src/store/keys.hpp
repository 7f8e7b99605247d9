#pragma once
// Keys of stored answers. Search answers use the response cache's keys
// ("s:{keyword}:{limit}:{true|false}"); a part is stored under its Mouser part number and its
// manufacturer part number, each normalised so that the writer and a later reader agree.
#include <string>
#include <string_view>

namespace quarnel::store {

// "part:" and the part number trimmed of Unicode white space and fully lower-cased; a Mouser
// and a manufacturer part number share the one form, as a later lookup may give either.
std::string part_key(std::string_view part_number);

}  // namespace quarnel::store
