// Internal to the DOM: making handles from tree nodes.
#pragma once

#include "platform/xml/DomNode.h"
#include "platform/xml/DomTree.h"

#include <string>

namespace platform::xml::detail {

struct NodeAccess {
    static DomNode Make(const std::shared_ptr<DomTree>& tree, pugi::xml_node node) {
        return MakeAs<DomNode>(tree, node);
    }

    template <typename Handle>
    static Handle MakeAs(const std::shared_ptr<DomTree>& tree, pugi::xml_node node) {
        Handle handle;
        handle.m_tree = tree;
        handle.m_node = node.internal_object();
        return handle;
    }

    static DomNodeList MakeList(const std::shared_ptr<DomTree>& tree, pugi::xml_node parent);

    static const std::shared_ptr<DomTree>& TreeOf(const DomNode& node) { return node.m_tree; }
    static pugi::xml_node NodeOf(const DomNode& node) { return pugi::xml_node(node.m_node); }
};

DOMNodeType NodeTypeOf(const DomTree& tree, pugi::xml_node node);

// A per-thread buffer for text conversions, emptied; ReleaseLargeScratch frees it after unusually
// large texts so that one big value does not stay allocated.
std::string& Scratch();
void ReleaseLargeScratch(std::string& scratch);

std::u16string ToWide(std::string_view utf8);

} // namespace platform::xml::detail
