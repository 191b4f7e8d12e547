/*
 * Binds the execute route's body, turns its JSON arguments into values for the database and writes
 * the answer around rows that are already JSON. bindQueryRequest checks that args is a list
 * without NULs in its strings; whether an element has a usable type is judged only later, in
 * toSqlValues, whose std::invalid_argument is not a BindError.
 */
#include "requests/queryRequest.h"

#include "requests/bodyBinding.h"

#include <stdexcept>
#include <string_view>
#include <utility>

namespace bridge::requests {

QueryRequest bindQueryRequest(std::string_view body) {
    auto object = parseObject(body);
    QueryRequest r;
    bindText(object, "query", r.Query);
    auto it = object.find("args");
    if (it != object.end() && !it->is_null()) {
        if (!it->is_array()) throw BindError("\"args\" must be a list");
        for (std::size_t i = 0; i < it->size(); ++i)
            if ((*it)[i].is_string())
                checkNoNul((*it)[i].get_ref<const std::string&>(), "argument " + std::to_string(i + 1));
        r.Args = std::move(*it);
    }
    return r;
}

std::vector<database::SqlValue> toSqlValues(nlohmann::json&& args) {
    std::vector<database::SqlValue> values;
    values.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto& a = args[i];
        if (a.is_string()) values.emplace_back(std::move(a.get_ref<std::string&>()));
        else if (a.is_number_unsigned()) {
            // Non-negative JSON integers arrive as unsigned. They are bound as signed where they
            // fit, so 5 and -5 get the same type, and only values above INT64_MAX stay unsigned.
            const auto u = a.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) values.emplace_back(static_cast<std::int64_t>(u));
            else values.emplace_back(u);
        } else if (a.is_number_integer()) values.emplace_back(a.get<std::int64_t>());
        else if (a.is_number_float()) values.emplace_back(a.get<double>());
        else if (a.is_boolean()) values.emplace_back(a.get<bool>());
        else if (a.is_null()) values.emplace_back(nullptr);
        else throw std::invalid_argument("argument " + std::to_string(i + 1) + " is neither text nor a number");
    }
    return values;
}

std::string QueryResponse::toJson() const {
    // Rows are already JSON text; only the envelope is written here.
    nlohmann::ordered_json head;
    head["success"] = Success;
    head["message"] = Message;
    // For a success this is {"success":true,"message":""}; without its last brace, the data member
    // can be appended as raw text.
    std::string out = dumpJson(head);
    out.pop_back();  // the closing brace
    out += ",\"data\":";
    out += Data ? std::string_view(*Data) : std::string_view("null");
    out += '}';
    return out;
}

}  // namespace bridge::requests
