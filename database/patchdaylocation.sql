-- Location patch: rows booked at the place's inventory id take the place's
-- name as the location table spells it now. Rows in containers and
-- components mounted on ships are not at the place itself and stay.
-- :location_key  the place (location.location_key)
-- :geid          one character, or null for every character
UPDATE inventory
   SET LocationName = (SELECT location_name FROM location WHERE location_key = :location_key)
 WHERE LocationID = (SELECT inventory_id FROM location WHERE location_key = :location_key)
   AND StorageID IS NULL
   AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid)
   AND EXISTS (SELECT 1 FROM location WHERE location_key = :location_key
                AND COALESCE(location_name, '') <> '' AND COALESCE(inventory_id, '') <> '');

UPDATE component
   SET LocationName = (SELECT location_name FROM location WHERE location_key = :location_key)
 WHERE LocationID = (SELECT inventory_id FROM location WHERE location_key = :location_key)
   AND StorageID IS NULL
   AND SUBSTR(COALESCE(LocationName, ''), 1, 13) <> '[_M_O_U_N_T_]'
   AND (:geid IS NULL OR CAST(geid AS TEXT) = :geid)
   AND EXISTS (SELECT 1 FROM location WHERE location_key = :location_key
                AND COALESCE(location_name, '') <> '' AND COALESCE(inventory_id, '') <> '');
