#pragma once

#include "vault/domain/secret_key.h"

#include <functional>

namespace tallyra {

enum class VaultStateKind { notInitialized, locked, unlocked };

// What the vault is: not set up, locked, or unlocked with its key.
class VaultState {
public:
    static VaultState notInitialized() { return VaultState(VaultStateKind::notInitialized, nullptr); }
    static VaultState locked() { return VaultState(VaultStateKind::locked, nullptr); }
    static VaultState unlocked(SecretKeyPtr key) { return VaultState(VaultStateKind::unlocked, std::move(key)); }

    VaultStateKind kind() const { return m_kind; }
    bool isUnlocked() const { return m_kind == VaultStateKind::unlocked; }
    // The key only while unlocked; none otherwise.
    const SecretKeyPtr& key() const { return m_key; }

private:
    VaultState(VaultStateKind kind, SecretKeyPtr key) : m_kind(kind), m_key(std::move(key)) {}

    VaultStateKind m_kind;
    SecretKeyPtr m_key;
};

// Gives the vault key while the vault is unlocked, none otherwise.
using VaultKeyGetter = std::function<SecretKeyPtr()>;

} // namespace tallyra
