#pragma once
// A browse tree held in memory, standing in for the network in tests.
#include "station/NetResources.h"

#include <QHash>

namespace testsupport {

class TFakeNetBrowser final : public station::TNetBrowser {
public:
    // Entries of a container, keyed by the container's locator ("" for the root).
    QHash<QString, std::vector<station::TNetResource>> tree;
    QStringList reads; // locators of the containers read, in order

    static station::TNetResource container(int displayType, const QString& name) {
        return {displayType, station::RESOURCEUSAGE_CONTAINER, name, name};
    }
    static station::TNetResource share(const QString& name) {
        return {station::RESOURCEDISPLAYTYPE_SHARE, station::RESOURCEUSAGE_CONNECTABLE, name, name};
    }

    // A network holding one domain with the given servers, each with one disk share.
    static TFakeNetBrowser domainWithServers(const QStringList& servers) {
        TFakeNetBrowser b;
        b.tree[QString()] = {
            container(station::RESOURCEDISPLAYTYPE_NETWORK, QStringLiteral("Réseau Windows"))};
        b.tree[QStringLiteral("Réseau Windows")] = {
            container(station::RESOURCEDISPLAYTYPE_DOMAIN, QStringLiteral("SITE"))};
        auto& domain = b.tree[QStringLiteral("SITE")];
        for (const QString& s : servers) {
            domain.push_back(container(station::RESOURCEDISPLAYTYPE_SERVER, s));
            b.tree[s] = {share(s + QStringLiteral("\\Partage"))};
        }
        return b;
    }

    bool readContainer(int, const station::TNetResource* parent,
                       std::vector<station::TNetResource>& entries) override {
        const QString key = parent ? parent->locator : QString();
        reads << key;
        const auto it = tree.constFind(key);
        if (it == tree.cend())
            return false;
        entries = *it;
        return true;
    }
};

} // namespace testsupport
