-- Purge of all tracked data, of one character or of everyone. The character
-- rows themselves (names and homes) stay. The slot records of a character's
-- ships go first, while the ships still say whose they are.
-- :geid  one character, or null for every character
DELETE FROM ship_loadout
 WHERE :geid IS NULL
    OR ship_name IN (SELECT ShipName FROM ship WHERE CAST(geid AS TEXT) = :geid);
DELETE FROM inventory WHERE :geid IS NULL OR CAST(geid AS TEXT) = :geid;
DELETE FROM component WHERE :geid IS NULL OR CAST(geid AS TEXT) = :geid;
DELETE FROM commodity WHERE :geid IS NULL OR CAST(geid AS TEXT) = :geid;
DELETE FROM storage WHERE :geid IS NULL OR CAST(geid AS TEXT) = :geid;
DELETE FROM ship WHERE :geid IS NULL OR CAST(geid AS TEXT) = :geid;
DELETE FROM loadout WHERE :geid IS NULL OR CAST(geid AS TEXT) = :geid;
DELETE FROM blueprint WHERE :geid IS NULL OR CAST(geid AS TEXT) = :geid;
DELETE FROM crafting WHERE :geid IS NULL OR CAST(geid AS TEXT) = :geid;
DELETE FROM rsi_discovery_reward WHERE :geid IS NULL OR CAST(geid AS TEXT) = :geid;
